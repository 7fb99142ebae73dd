#pragma once

#include <optional>
#include <string>

#include "base/clock.h"

namespace tonegate {

enum class MonitorColour { kReceived, kSent, kExcluded };  // black, dark red, green

struct MonitorLine {
  std::string Text;  // CR LF between the header and the information text
  MonitorColour Colour = MonitorColour::kReceived;
  std::optional<float> Level;  // of a received frame: the input's peak while it was on the air, dBFS
};

// The main monitor's description of one frame (direction 0 received, 1 sent).
std::string MonitorLineText(const std::string& frame, const std::string& annotation, int direction,
                            const Clock& clock, bool utc);

// The whole line with its channel prefix and colour; annotation "NON-AX25" marks a received
// frame that is not valid AX.25.
MonitorLine FormatMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                              const std::string& annotation, const Clock& clock, bool utc);

}  // namespace tonegate
