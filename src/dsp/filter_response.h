#pragma once

#include <array>
#include <span>

namespace tonegate {

// The filter response window transforms 1102 samples of the impulse response: about 10 Hz per
// bin at 11025 Hz. Bins 0..550 are the non-negative frequencies.
inline constexpr int kResponseLength = 1102;
inline constexpr int kResponseBins = kResponseLength / 2 + 1;

// Magnitude response of a coefficient vector in 3.5 units per decibel: 0 at the peak, negative
// below it. An all-zero filter gives 0 everywhere (there is no peak to refer to).
std::array<float, kResponseBins> FilterResponse(std::span<const float> coefficients);

}  // namespace tonegate
