/*
 * Parses the GPIO option text into one or two line offsets, opens the chip and requests each line
 * as an output with value 0. A '-' line also gets the active-low flag, so 0 means released in both
 * polarities.
 */
#include "platform/ptt/gpio_ptt.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>

#include "platform/ptt/ptt_options.h"

namespace tonegate {

namespace {

constexpr const char* kConsumer = "tonegate-ptt";

}  // namespace

OpenedLines GpioPtt::Open(std::string_view options, const std::string& deviceDir) {
  // Example: ":gpiochip0:17,-18" splits into "", "gpiochip0" and "17,-18".
  const std::vector<std::string> fields = SplitFields(options, ':');
  const std::vector<LineChoice> choices =
      fields.size() == 3 && fields[0].empty() && !fields[1].empty()
          ? ParseLineList(fields[2], 0, 0xFFFF, true)
          : std::vector<LineChoice>{};
  if (choices.empty() || (choices.size() == 2 && choices[0].Number == choices[1].Number)) {
    return OpenFailed("expected GPIO:gpiochipN:line[,line], '-' before an active-low line");
  }
  // A bare name such as gpiochip0 is looked up in deviceDir.
  const std::string path = fields[1].starts_with('/') ? fields[1] : deviceDir + "/" + fields[1];
  gpiod_chip* chip = ::gpiod_chip_open(path.c_str());
  if (chip == nullptr) return OpenFailed(std::strerror(errno));
  // The chip is owned before any line is requested, so an early return closes it and releases the
  // lines already requested.
  std::unique_ptr<GpioPtt> ptt(new GpioPtt(chip));
  for (const LineChoice& choice : choices) {
    gpiod_line* line = ::gpiod_chip_get_line(chip, choice.Number);
    const int flags = choice.Inverted ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (line == nullptr || ::gpiod_line_request_output_flags(line, kConsumer, flags, 0) != 0) {
      return OpenFailed("line " + std::to_string(choice.Number) + ": " + std::strerror(errno));
    }
    ptt->lines_.push_back(line);
  }
  return {std::move(ptt), {}};
}

GpioPtt::~GpioPtt() {
  // Closing the chip releases the lines; they keep the level last set.
  ::gpiod_chip_close(chip_);
}

void GpioPtt::SetLine(int line, bool on) {
  ::gpiod_line_set_value(lines_[static_cast<std::size_t>(line)], on ? 1 : 0);
}

}  // namespace tonegate
