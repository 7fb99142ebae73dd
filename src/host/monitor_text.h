#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"

// The line of text an AGWPE monitoring client receives for every frame heard or sent:
// channel, addresses, control field, sequence numbers, PID, length, a time stamp and the
// information field cleaned for display, ending in one NUL byte.

namespace tonegate {

// Direction of a frame given to the AGWPE monitor.
inline constexpr int kMonitorTransmitted = 0;
inline constexpr int kMonitorReceived = 1;

// frame carries its FCS; the time is UTC when utc is set, local otherwise.
std::string AgwMonitorText(int channel, const std::string& frame, const Clock& clock, bool utc);

// Keeps bytes from 32 up, CR and TAB; runs of CR become one, and a final CR goes.
std::string CleanMonitorInfo(const std::string& info);

// The AGWPE data kind of a monitor frame for a frame kind: 'I', 'S' or 'U' for received frames
// (nothing for U frames other than UI, DM, SABM, DISC, UA and FRMR), 'T' for every sent one.
std::optional<char> AgwMonitorKind(std::uint8_t kind, int direction);

}  // namespace tonegate
