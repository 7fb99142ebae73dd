#pragma once

#include <cstdint>

namespace tonegate {

// The channel's carrier detect, fed by the main demodulator instance only. A steady signal keeps
// its energy peak at the same place in every bit, noise moves it at random; preamble patterns keep
// the channel busy for 48 more bits.
struct CarrierDetect {
  float DcdPos = 0;            // average peak position
  float DcdDev = 0;            // average deviation of the peak position
  std::int32_t DcdCount = 0;   // votes of this buffer: positive means free
  std::uint32_t DcdShift = 0;  // the last 32 bits, the newest in bit 31
  std::uint8_t DcdHold = 0;
  bool DcdPreamble = false;

  // At the start of each buffer of the main instance.
  void StartBuffer();
  // Per bit end, with the bit's peak position and the DCDThreshold setting.
  void Vote(int peakPosition, std::uint16_t threshold);
  // Per bit, after the slicing: b is the NRZI-decoded bit.
  void Preamble(int b);
  // The channel's condition after the buffer (the FEC block in progress is the caller's part).
  bool Detected() const { return DcdCount <= 0 || DcdPreamble; }
};

}  // namespace tonegate
