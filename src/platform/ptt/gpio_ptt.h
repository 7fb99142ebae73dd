#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ptt/ptt_lines.h"

struct gpiod_chip;
struct gpiod_line;

namespace tonegate {

// PTT on one or two GPIO lines of a GPIO chip (libgpiod), channel B on the second. The name:
//   GPIO:<chip>:<line>[,<line>]
// chip: gpiochipN (in the device folder) or a device path; line: its offset on the chip, with
// '-' before it for a line that keys the transmitter when low.
class GpioPtt final : public PttLines {
 public:
  // options: what follows "GPIO". Requests the lines as outputs, released (inactive).
  static OpenedLines Open(std::string_view options, const std::string& deviceDir);
  ~GpioPtt() override;
  GpioPtt(const GpioPtt&) = delete;
  GpioPtt& operator=(const GpioPtt&) = delete;

  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void SetLine(int line, bool on) override;

 private:
  explicit GpioPtt(gpiod_chip* chip) : chip_(chip) {}
  gpiod_chip* chip_;
  std::vector<gpiod_line*> lines_;
};

}  // namespace tonegate
