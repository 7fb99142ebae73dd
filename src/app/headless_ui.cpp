#include "app/headless_ui.h"

#include "app/journal.h"

namespace tonegate {

HeadlessUi::HeadlessUi(std::FILE* monitor)
    : monitor_(monitor), monitorJournal_(WritesToJournal(monitor)), errorsJournal_(WritesToJournal(stderr)) {}

void HeadlessUi::ShowMessage(MessageKind kind, const std::string& text) {
  const char* prefix = kind == MessageKind::Error ? "error" : kind == MessageKind::Warning ? "warning" : "info";
  const int priority = kind == MessageKind::Error     ? kPriorityError
                       : kind == MessageKind::Warning ? kPriorityWarning
                                                      : kPriorityInfo;
  const std::string lines =
      OutputLines(std::string("tonegate: ") + prefix + ": " + text, priority, errorsJournal_);
  std::fputs(lines.c_str(), stderr);
}

void HeadlessUi::AddMonitorLine(const MonitorLine& line) {
  std::fputs(OutputLines(line.Text, kPriorityInfo, monitorJournal_).c_str(), monitor_);
  std::fflush(monitor_);
}

}  // namespace tonegate
