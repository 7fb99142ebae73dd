#pragma once

#include <cstdio>

#include "engine/ui_port.h"

namespace tonegate {

// The engine's display without a window: monitor lines as text, messages on stderr.
class HeadlessUi final : public UiPort {
 public:
  // showLevels: each received frame's line also tells the input level while it was heard.
  HeadlessUi(std::FILE* monitor, bool showLevels) : monitor_(monitor), showLevels_(showLevels) {}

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
  std::FILE* monitor_;
  bool showLevels_;
};

}  // namespace tonegate
