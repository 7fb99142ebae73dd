#pragma once

#include <string>

namespace tonegate {

enum class MessageKind { Error, Warning, Information };

// Where platform failures and dialog warnings are told to the user:
// a message box in the window, a line on stderr when headless.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
};

}  // namespace tonegate
