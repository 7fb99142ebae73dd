/*
 * Provides a mixed-radix FFT and a waterfall line builder. FFT factorises the length, builds the
 * twiddle table for the full length, and lets Transform recurse by decimation in time, combining
 * the sub-transforms with radix-p butterflies. WaterfallSpectrum applies a Hann window to 2048
 * samples, transforms them in its own buffer, and maps the lower half's magnitudes to bytes on a
 * log scale.
 */
#include "dsp/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/round.h"

namespace tonegate {
namespace {

constexpr std::size_t kMaxPrimeFactor = 1021;

std::vector<std::size_t> Factorise(std::size_t n) {
  std::vector<std::size_t> factors;
  // Radix 4 is tried before 2; for example, 2048 factors as 4,4,4,4,4,2.
  for (const std::size_t radix : {4u, 2u, 3u, 5u}) {
    while (n % radix == 0 && n > 1) {
      factors.push_back(radix);
      n /= radix;
    }
  }
  for (std::size_t p = 7; n > 1; p += 2) {
    // Once p*p exceeds n, the remainder is prime; for example, 77 yields 7, then 9*9 > 11 jumps p
    // to 11.
    if (p * p > n) p = n;
    while (n % p == 0) {
      if (p > kMaxPrimeFactor) throw FftLengthError();
      factors.push_back(p);
      n /= p;
    }
  }
  return factors;
}

// Decimation in time: the n inputs in[0], in[stride], ... transform into out[0..n).
// twiddle[j] = e^(-2 pi i j / N) for the full length N; step = N / n.
void Transform(const Complex* in, Complex* out, std::size_t n, std::size_t stride, const std::size_t* factor,
               const std::vector<Complex>& twiddle, std::size_t step, std::vector<Complex>& scratch) {
  const std::size_t p = *factor;
  const std::size_t m = n / p;
  if (m == 1) {
    for (std::size_t q = 0; q < p; ++q) out[q] = in[q * stride];
  } else {
    for (std::size_t q = 0; q < p; ++q) {
      Transform(in + q * stride, out + q * m, m, stride * p, factor + 1, twiddle, step * p, scratch);
    }
  }
  // Radix-p butterflies over the p sub-transforms of length m.
  const std::size_t full = twiddle.size();
  for (std::size_t k = 0; k < m; ++k) {
    for (std::size_t q = 0; q < p; ++q) scratch[q] = out[q * m + k] * twiddle[(q * k * step) % full];
    for (std::size_t r = 0; r < p; ++r) {
      std::complex<double> sum = 0;
      for (std::size_t q = 0; q < p; ++q) {
        // This index picks the p-th root of unity e^(-2 pi i q r / p) from the full-length table.
        sum += std::complex<double>(scratch[q] * twiddle[((q * r) % p) * (full / p)]);
      }
      out[r * m + k] = Complex(sum);
    }
  }
}

}  // namespace

void FFT(std::span<const Complex> input, std::span<Complex> output) {
  const std::size_t n = input.size();
  if (n == 0) return;
  const std::vector<std::size_t> factors = Factorise(n);
  std::vector<Complex> twiddle(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
    twiddle[j] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  }
  if (factors.empty()) {  // n == 1
    output[0] = input[0];
    return;
  }
  std::size_t largest = 0;
  for (const std::size_t f : factors) largest = std::max(largest, f);
  std::vector<Complex> scratch(largest);
  // The copy lets input and output be the same array, as Line uses them.
  const std::vector<Complex> copy(input.begin(), input.end());
  Transform(copy.data(), output.data(), n, 1, factors.data(), twiddle, 1, scratch);
}

WaterfallSpectrum::WaterfallSpectrum() : buffer_(kFFTSize) {
  const auto factor = static_cast<float>(2 * std::numbers::pi / (kFFTSize - 1));
  for (std::size_t b = 0; b < kFFTSize; ++b) {
    window_[b] = 0.5f - 0.5f * std::cos(static_cast<float>(b) * factor);
  }
}

std::array<std::uint8_t, kWaterfallWidth> WaterfallSpectrum::Line(std::span<const std::int16_t, kFFTSize> history) {
  for (std::size_t n = 0; n < kFFTSize; ++n) buffer_[n] = Complex(history[n] * window_[n], 0);
  FFT(buffer_, buffer_);
  std::array<std::uint8_t, kWaterfallWidth> levels{};
  for (std::size_t k = 0; k < kWaterfallWidth; ++k) {
    // For example, a magnitude scaled to 2^-5 gives 22*(-5) + 255 = 145; the 1e-5 floor maps to
    // about -110, which is clamped to 0.
    const double a = std::clamp(static_cast<double>(std::abs(buffer_[k])) * 4.2e-7, 1e-5, 1.0);
    const double level = std::max(22.0 * std::log2(a) + 255.0, 0.0);
    levels[k] = static_cast<std::uint8_t>(Round(level));
  }
  return levels;
}

}  // namespace tonegate
