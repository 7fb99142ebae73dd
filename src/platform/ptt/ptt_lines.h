#pragma once

#include <memory>
#include <string>

namespace tonegate {

// The open device of one PTT kind: one or two lines, each keying a transmitter. Which channel
// keys which line is the controller's business; a line is only ever set on or off.
class PttLines {
 public:
  virtual ~PttLines() = default;
  // 1 or 2.
  virtual int LineCount() const = 0;
  // Keys (on) or releases line 0 or 1. Errors are swallowed: the transmit path cannot act on them.
  virtual void SetLine(int line, bool on) = 0;
};

// What opening a PTT device gave: the lines, or why there are none.
struct OpenedLines {
  std::unique_ptr<PttLines> Lines;
  std::string Error;
};

inline OpenedLines OpenFailed(std::string error) {
  return {nullptr, std::move(error)};
}

}  // namespace tonegate
