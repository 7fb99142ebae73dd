#pragma once

#include <string>

#include "platform/ptt/ptt_lines.h"

namespace tonegate {

// PTT on a serial port's modem-control lines: line 0 is RTS and line 1 DTR, or the other way
// round with SwapPTTPins.
class SerialPtt final : public PttLines {
 public:
  // Opens the device at 2400 8N1 with RTS and DTR driven by hand, and lowers DTR, then RTS.
  static OpenedLines Open(const std::string& device, bool swapPins);
  ~SerialPtt() override;
  SerialPtt(const SerialPtt&) = delete;
  SerialPtt& operator=(const SerialPtt&) = delete;

  int LineCount() const override { return 2; }
  void SetLine(int line, bool on) override;

 private:
  SerialPtt(int fd, bool swapPins) : fd_(fd), swapPins_(swapPins) {}
  int fd_;
  bool swapPins_;
};

}  // namespace tonegate
