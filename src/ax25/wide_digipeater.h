#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/clock.h"
#include "config/settings.h"

namespace tonegate {

// The APRS digipeater of one channel, beside the call-list digipeater: it repeats frames whose
// next unused hop is WIDEn-N with n at most DigiWideN, in the n-N manner of APRS networks, and
// repeats a frame with the same source, destination and information only once per DigiDupeTime.
class WideDigipeater {
 public:
  explicit WideDigipeater(const Clock& clock) : clock_(clock) {}

  // The frame as this station repeats it, with a new FCS, or nothing. WIDEn-N with N of 2 or
  // more gets the station's call (marked repeated) inserted before it and N decreased; WIDEn-1
  // is replaced by that call. With eight digipeaters already in the path only N decreases.
  std::optional<std::string> Repeat(const ChannelSettings& channel, const std::string& frame);

 private:
  struct Repeated {
    std::string Key;  // source, destination and information
    std::int64_t AtMillis = 0;
  };

  const Clock& clock_;
  std::deque<Repeated> recent_;  // oldest first
};

}  // namespace tonegate
