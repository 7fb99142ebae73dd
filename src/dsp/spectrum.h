#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace tonegate {

using Complex = std::complex<float>;

// Raised for a transform length with a prime factor above 1021.
class FftLengthError : public std::domain_error {
 public:
  FftLengthError()
      : std::domain_error("Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit") {}
};

// X[k] = sum x[n] e^(-2 pi i k n / N), natural order, unscaled, for any length whose prime
// factors are at most 1021 (mixed radix). input and output may be the same array.
void FFT(std::span<const Complex> input, std::span<Complex> output);

inline constexpr int kFFTSize = 2048;
inline constexpr int kWaterfallWidth = kFFTSize / 2;

// One waterfall line: the levels 0..255 of the lower half of the spectrum of the last
// kFFTSize samples of a channel, under a Hann window.
class WaterfallSpectrum {
 public:
  WaterfallSpectrum();
  std::array<std::uint8_t, kWaterfallWidth> Line(std::span<const std::int16_t, kFFTSize> history);

 private:
  std::array<float, kFFTSize> window_{};
  std::vector<Complex> buffer_;
};

}  // namespace tonegate
