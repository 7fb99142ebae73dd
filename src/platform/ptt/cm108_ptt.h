#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ptt/ptt_lines.h"

namespace tonegate {

// PTT on a GPIO pin of a C-Media CM108/CM119 USB sound chip, through the HID output report that
// sets the chip's GPIO pins (report 0: 0x00, pin levels, pin directions, 0x00). One pin, or two
// (channel B on the second). The name:
//   CM108[:<device>][:<pin>[,<pin>]]
// device: a hidraw device (default: the first C-Media HID device found); pin 1..8 (default 3).
class Cm108Ptt final : public PttLines {
 public:
  static constexpr std::uint16_t kCMediaVendor = 0x0D8C;
  static constexpr unsigned kDefaultPin = 3;

  // options: what follows "CM108". Sets the pins low.
  static OpenedLines Open(std::string_view options, const std::string& deviceDir, const std::string& sysDir);
  // The hidraw devices of C-Media chips, as <deviceDir>/hidrawN, in order.
  static std::vector<std::string> FindDevices(const std::string& deviceDir, const std::string& sysDir);
  ~Cm108Ptt() override;
  Cm108Ptt(const Cm108Ptt&) = delete;
  Cm108Ptt& operator=(const Cm108Ptt&) = delete;

  int LineCount() const override { return static_cast<int>(pinMasks_.size()); }
  void SetLine(int line, bool on) override;

 private:
  Cm108Ptt(int fd, std::vector<std::uint8_t> pinMasks) : fd_(fd), pinMasks_(std::move(pinMasks)) {}
  // Sends the levels of all our pins at once, so a switch never disturbs the other pin.
  bool WriteReport();

  int fd_;
  std::vector<std::uint8_t> pinMasks_;
  std::uint8_t levels_ = 0;
};

}  // namespace tonegate
