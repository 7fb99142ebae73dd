/*
 * Computes a filter's magnitude response for display. It sends a unit impulse through FirFilter to
 * get kResponseLength samples of the impulse response, then FFTs them and keeps the first
 * kResponseBins magnitudes. These are scaled so the peak is 0, in units of 3.5 per decibel.
 */
#include "dsp/filter_response.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/filters.h"
#include "dsp/spectrum.h"

namespace tonegate {

std::array<float, kResponseBins> FilterResponse(std::span<const float> coefficients) {
  std::vector<float> impulse(kResponseLength, 0.0f);
  impulse[0] = 1;
  std::vector<float> response(kResponseLength);
  FirState state;
  FirFilter(impulse, state, FirCoefficients({coefficients.begin(), coefficients.end()}), response);

  std::vector<Complex> spectrum(kResponseLength);
  std::transform(response.begin(), response.end(), spectrum.begin(), [](float v) { return Complex(v, 0); });
  FFT(spectrum, spectrum);

  std::array<float, kResponseBins> values{};
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::abs(spectrum[k]);
  const float peak = *std::max_element(values.begin(), values.end());
  for (float& v : values) {
    if (peak > 0) v /= peak;
    // 70 * log10 is 3.5 times the 20 log10 decibel scale: a bin at 0.1 of the peak gives -70, that
    // is -20 dB. Zero magnitudes map to 0 rather than minus infinity.
    v = v > 0 ? 70 * std::log10(v) : 0;
  }
  return values;
}

}  // namespace tonegate
