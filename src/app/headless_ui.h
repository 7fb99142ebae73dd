#pragma once

#include <memory>

#include "app/monitor_output.h"
#include "engine/ui_port.h"

namespace tonegate {

// The engine's display without a window: monitor lines as text on monitorFd, messages on stderr
// (which may be the same descriptor). Neither ever waits for its reader.
class HeadlessUi final : public UiPort {
 public:
  // showLevels: each received frame's line also tells the input level while it was heard.
  HeadlessUi(int monitorFd, bool showLevels);

  void ShowMessage(MessageKind kind, const std::string& text) override;
  void SetTitle(const std::string&) override {}
  void ModemApplied(int) override {}
  void AddMonitorLine(const MonitorLine& line) override;
  void SetDcdLamp(int, bool) override {}
  void WaterfallLine(int, std::span<const std::uint8_t, kWaterfallWidth>) override {}
  void ShowTrayIcon(int) override {}
  void ShowStatusTable(const std::vector<StatusRow>&) override {}
  void ShowInputLevel(int, const LevelReading&) override {}

 private:
  MonitorOutput errors_;
  std::unique_ptr<MonitorOutput> ownMonitor_;  // when the monitor is not stderr
  MonitorOutput& monitor_;
  bool showLevels_;
};

}  // namespace tonegate
