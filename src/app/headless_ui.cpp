#include "app/headless_ui.h"

#include <unistd.h>

#include <algorithm>

namespace tonegate {

HeadlessUi::HeadlessUi(int monitorFd, bool showLevels)
    : errors_(STDERR_FILENO),
      ownMonitor_(monitorFd == STDERR_FILENO ? nullptr : std::make_unique<MonitorOutput>(monitorFd)),
      monitor_(ownMonitor_ ? *ownMonitor_ : errors_),
      showLevels_(showLevels) {}

void HeadlessUi::ShowMessage(MessageKind kind, const std::string& text) {
  const char* prefix = kind == MessageKind::Error ? "error" : kind == MessageKind::Warning ? "warning" : "info";
  errors_.WriteLine(std::string("tonegate: ") + prefix + ": " + text);
}

void HeadlessUi::AddMonitorLine(const MonitorLine& line) {
  // The monitor text separates its lines with CR LF; a terminal or a log wants plain LF.
  std::string text;
  text.reserve(line.Text.size());
  for (const char c : line.Text) {
    if (c != '\r') text += c;
  }
  if (showLevels_ && line.Level) {
    text.insert(std::min(text.find('\n'), text.size()), " [" + LevelText(*line.Level) + "]");
  }
  monitor_.WriteLine(text);
}

}  // namespace tonegate
