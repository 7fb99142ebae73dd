#pragma once

#include <string>

namespace tonegate {

// A notice is a passing remark that needs no answer (a host frame refused, frames not sent); a
// status line says how the station runs (the start-up summary, host programs coming and going).
enum class MessageKind { Error, Warning, Information, Notice, Status };

// Where platform failures and dialog warnings are told to the user: a message box in the window
// (notices and status lines go to its monitor instead), a line on stderr when headless.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
};

}  // namespace tonegate
