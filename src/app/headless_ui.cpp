/*
 * Puts the engine's messages and monitor lines out as text without a window. A message gets a
 * "tonegate: kind:" prefix and goes to stderr. A monitor line may gain its input level and goes to
 * the monitor descriptor. Both pass through OutputLines, which adds a syslog priority prefix only
 * where that descriptor was found at construction to lead to the journal.
 */
#include "app/headless_ui.h"

#include <unistd.h>

#include <algorithm>

#include "app/journal.h"

namespace tonegate {

// When the monitor is stderr, monitor_ refers to errors_, so both share one queue and keep their
// order. ownMonitor_ is declared before monitor_, so it is set when monitor_ binds to it.
HeadlessUi::HeadlessUi(int monitorFd, bool showLevels)
    : errors_(STDERR_FILENO),
      ownMonitor_(monitorFd == STDERR_FILENO ? nullptr : std::make_unique<MonitorOutput>(monitorFd)),
      monitor_(ownMonitor_ ? *ownMonitor_ : errors_),
      showLevels_(showLevels),
      monitorJournal_(WritesToJournal(monitorFd)),
      errorsJournal_(WritesToJournal(STDERR_FILENO)) {}

void HeadlessUi::ShowMessage(MessageKind kind, const std::string& text) {
  const char* prefix = kind == MessageKind::Error     ? "error"
                       : kind == MessageKind::Warning ? "warning"
                       : kind == MessageKind::Notice  ? "notice"
                                                      : "info";
  const int priority = kind == MessageKind::Error     ? kPriorityError
                       : kind == MessageKind::Warning ? kPriorityWarning
                       : kind == MessageKind::Notice  ? kPriorityNotice
                                                      : kPriorityInfo;  // Information and Status
  errors_.WriteLine(OutputLines(std::string("tonegate: ") + prefix + ": " + text, priority, errorsJournal_));
}

void HeadlessUi::AddMonitorLine(const MonitorLine& line) {
  // The monitor text separates its lines with CR LF; OutputLines leaves plain LF.
  std::string text = line.Text;
  if (showLevels_ && line.Level) {
    // The level goes before the first CR or LF, or at the end when there is none: for "A>B:hi\r\n"
    // with level 40 the line becomes "A>B:hi [..]\r\n".
    text.insert(std::min(text.find_first_of("\r\n"), text.size()), " [" + LevelText(*line.Level) + "]");
  }
  monitor_.WriteLine(OutputLines(text, kPriorityInfo, monitorJournal_));
}

}  // namespace tonegate
