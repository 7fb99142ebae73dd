#pragma once

#include <cstdint>

namespace tonegate {

// The 9600-baud G3RUH (K9NG) scrambler, 1 + x^12 + x^17, applied to the NRZI levels before they
// go on the air: out[t] = in[t] ^ out[t-12] ^ out[t-17]. Its long runs of transitions keep the
// receiver's bit clock locked whatever the data.
class G3ruhScrambler {
 public:
  int Next(int level) {
    const int out = (level ^ static_cast<int>(register_ >> 11) ^ static_cast<int>(register_ >> 16)) & 1;
    register_ = ((register_ << 1) | static_cast<std::uint32_t>(out)) & kMask;
    return out;
  }

 private:
  static constexpr std::uint32_t kMask = 0x1FFFF;
  std::uint32_t register_ = 0;  // the last 17 outputs, the newest in bit 0
};

// Its inverse on the received bits, out[t] = in[t] ^ in[t-12] ^ in[t-17]: right after 17 bits
// whatever either register held, and blind to the polarity of the signal once NRZI-decoded.
class G3ruhDescrambler {
 public:
  int Next(int bit) {
    const int out = (bit ^ static_cast<int>(register_ >> 11) ^ static_cast<int>(register_ >> 16)) & 1;
    register_ = ((register_ << 1) | static_cast<std::uint32_t>(bit & 1)) & kMask;
    return out;
  }

 private:
  static constexpr std::uint32_t kMask = 0x1FFFF;
  std::uint32_t register_ = 0;  // the last 17 inputs, the newest in bit 0
};

// One slicer of the 9600-baud receiver fan: its threshold, bit clock and descrambler. The frame
// assembly is the instance's, shared with the other families.
struct G3ruhSlicer {
  float Previous = 0;  // the last value minus the threshold
  float Phase = 0;     // bit clock: a bit is taken where it passes 1, transitions belong at 0.5
  G3ruhDescrambler Descrambler;
  int PreviousLevel = 0;

  void Clear() { Phase = 0; }
};

}  // namespace tonegate
