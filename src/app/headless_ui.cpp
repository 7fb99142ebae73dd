#include "app/headless_ui.h"

namespace tonegate {

void HeadlessUi::ShowMessage(MessageKind kind, const std::string& text) {
  const char* prefix = kind == MessageKind::Error     ? "error"
                       : kind == MessageKind::Warning ? "warning"
                       : kind == MessageKind::Notice  ? "notice"
                                                      : "info";
  std::fprintf(stderr, "tonegate: %s: %s\n", prefix, text.c_str());
}

void HeadlessUi::AddMonitorLine(const MonitorLine& line) {
  // The monitor text separates its lines with CR LF; a terminal or a log wants plain LF.
  std::string text;
  text.reserve(line.Text.size() + 1);
  for (const char c : line.Text) {
    if (c != '\r') text += c;
  }
  std::fprintf(monitor_, "%s\n", text.c_str());
  std::fflush(monitor_);
}

}  // namespace tonegate
