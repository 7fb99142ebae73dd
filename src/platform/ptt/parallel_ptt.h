#pragma once

#include <cstdint>
#include <memory>

#include "platform/ptt/lpt_port_connection.h"
#include "platform/ptt/ptt_lines.h"

namespace tonegate {

// PTT on a parallel port's data lines: line 0 is bits 0 and 1, line 1 bits 6 and 7; the other
// bits keep their values. The presence test runs once, when the port is opened: run on every
// switch it would drive all eight data lines through 0x00, 0x55 and 0xAA and so briefly
// unkey or key the other channel's transmitter. A port that fails it is silently not switched.
class ParallelPtt final : public PttLines {
 public:
  // Claims the port and switches both lines off.
  static OpenedLines Open(std::uint8_t portCode, const std::string& deviceDir);

  int LineCount() const override { return 2; }
  void SetLine(int line, bool on) override;

 private:
  ParallelPtt(std::unique_ptr<TLptPortConnection> connection, std::uint8_t portCode);
  std::unique_ptr<TLptPortConnection> connection_;
  std::uint8_t portCode_;
  bool present_;
};

}  // namespace tonegate
