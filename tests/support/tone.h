#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tonegate::test {

// Amplitude of the component at freq on one side (0 left, 1 right) of interleaved stereo
// samples, from a single DFT bin over the whole span.
inline double ToneAmplitude(const std::vector<std::int16_t>& interleaved, int side, double freq,
                            double rate) {
  const std::size_t frames = interleaved.size() / 2;
  if (frames == 0) return 0;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double phase = -2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    sum += static_cast<double>(interleaved[2 * i + side]) * std::polar(1.0, phase);
  }
  return 2 * std::abs(sum) / static_cast<double>(frames);
}

// Stereo frames [first, first + count) of sines: amplitude 0 leaves a side silent.
inline std::vector<std::int16_t> StereoTone(std::int64_t first, std::size_t count, double rate,
                                            double leftFreq, double leftAmp, double rightFreq,
                                            double rightAmp) {
  std::vector<std::int16_t> out(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first + static_cast<std::int64_t>(i)) / rate;
    out[2 * i] =
        static_cast<std::int16_t>(std::lround(leftAmp * std::sin(2 * std::numbers::pi * leftFreq * t)));
    out[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(rightAmp * std::sin(2 * std::numbers::pi * rightFreq * t)));
  }
  return out;
}

}  // namespace tonegate::test
