#pragma once

#include <cstdio>

#include "engine/ui_port.h"

namespace tonegate {

// The engine's display without a window: monitor lines as text, messages on stderr, as lines
// fit for a terminal, a log file or systemd's journal.
class HeadlessUi final : public UiPort {
 public:
  explicit HeadlessUi(std::FILE* monitor);

  void ShowMessage(MessageKind kind, const std::string& text) override;
  void SetTitle(const std::string&) override {}
  void ModemApplied(int) override {}
  void AddMonitorLine(const MonitorLine& line) override;
  void SetDcdLamp(int, bool) override {}
  void WaterfallLine(int, std::span<const std::uint8_t, kWaterfallWidth>) override {}
  void ShowTrayIcon(int) override {}
  void ShowStatusTable(const std::vector<StatusRow>&) override {}

 private:
  std::FILE* monitor_;
  bool monitorJournal_;
  bool errorsJournal_;
};

}  // namespace tonegate
