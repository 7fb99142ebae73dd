#include "dsp/carrier_detect.h"

#include <cmath>

namespace tonegate {

void CarrierDetect::StartBuffer() {
  DcdCount = 0;
  if (DcdHold == 0) DcdPreamble = false;
}

void CarrierDetect::Vote(int peakPosition, std::uint16_t threshold) {
  const auto p = static_cast<float>(peakPosition);
  DcdPos = 0.96f * DcdPos + 0.04f * p;
  DcdDev = 0.96f * DcdDev + 0.04f * std::fabs(p - DcdPos);
  const float limit = static_cast<float>(threshold) * 0.11111f;
  // A perfectly constant peak (silence) is no carrier either.
  if (DcdDev >= limit || DcdDev < 0.00001f) {
    ++DcdCount;
  } else {
    --DcdCount;
  }
}

void CarrierDetect::Preamble(int b) {
  if (DcdHold > 0) --DcdHold;
  DcdShift = (DcdShift >> 1) | (static_cast<std::uint32_t>(b & 1) << 31);
  // Two flags, a flag after two zero bytes, or three zero bytes.
  if ((DcdShift >> 16) == 0x7E7E || (DcdShift >> 8) == 0x7E0000 || (DcdShift >> 8) == 0) {
    DcdHold = 48;
    DcdPreamble = true;
  }
}

}  // namespace tonegate
