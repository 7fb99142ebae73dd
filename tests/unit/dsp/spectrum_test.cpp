/*
 * Checks FFT against a direct O(n²) transform for a range of lengths, including odd lengths and
 * ones with large prime factors, and checks its use in place. It also checks that FFT refuses a
 * prime factor that is too large. WaterfallSpectrum::Line must map near-silence to level 0 and a
 * full-scale tone to 255 in its own bin.
 */
#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tonegate {
namespace {

std::vector<std::complex<double>> DirectDft(const std::vector<Complex>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> result(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing k*j modulo n keeps the angle within one turn, so the reference loses no precision
      // at large n.
      const double angle =
          -2.0 * std::numbers::pi * static_cast<double>((k * j) % n) / static_cast<double>(n);
      result[k] += std::complex<double>(x[j]) * std::polar(1.0, angle);
    }
  }
  return result;
}

TEST(FftTest, AgreesWithADirectTransform) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1, 1);
  // 2042 = 2 * 1021 has a prime factor of 1021 and is still accepted, unlike 2 * 1031 below.
  for (const std::size_t n : {1u, 2u, 7u, 12u, 100u, 1102u, 2048u, 1021u * 2}) {
    std::vector<Complex> x(n);
    for (Complex& c : x) c = Complex(value(random), value(random));
    std::vector<Complex> y(n);
    FFT(x, y);
    const std::vector<std::complex<double>> expected = DirectDft(x);
    double worst = 0;
    for (std::size_t k = 0; k < n; ++k)
      worst = std::max(worst, std::abs(std::complex<double>(y[k]) - expected[k]));
    // The allowed error grows with sqrt(n): 8e-5 at n = 1, about 3.6e-3 at n = 2048.
    EXPECT_LT(worst, 2e-5 * std::sqrt(static_cast<double>(n)) * 4) << "length " << n;
  }
}

TEST(FftTest, ImpulseConstantAndInPlace) {
  for (const std::size_t n : {7u, 64u, 1102u}) {
    // An impulse must transform to all ones, and a constant of ones to n in bin 0 and zero
    // elsewhere; both are done in place.
    std::vector<Complex> impulse(n);
    impulse[0] = 1;
    FFT(impulse, impulse);  // in place
    for (const Complex& c : impulse) EXPECT_NEAR(std::abs(c - Complex(1, 0)), 0, 1e-6);

    std::vector<Complex> constant(n, Complex(1, 0));
    FFT(constant, constant);
    EXPECT_NEAR(constant[0].real(), static_cast<float>(n), 1e-3);
    for (std::size_t k = 1; k < n; ++k) EXPECT_NEAR(std::abs(constant[k]), 0, 1e-3);
  }
}

TEST(FftTest, LargePrimeFactorIsAnError) {
  std::vector<Complex> x(1031 * 2);
  try {
    FFT(x, x);
    FAIL() << "no error";
  } catch (const FftLengthError& e) {
    EXPECT_STREQ(e.what(),
                 "Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
  }
}

TEST(WaterfallSpectrumTest, SilenceIsBlackAndAFullScaleSineSaturates) {
  WaterfallSpectrum spectrum;
  std::array<std::int16_t, kFFTSize> history{};
  std::mt19937 random(9);
  for (std::int16_t& s : history) s = static_cast<std::int16_t>(random() % 2);  // the dither of silence
  for (const std::uint8_t level : spectrum.Line(history)) ASSERT_EQ(level, 0);

  for (std::size_t n = 0; n < kFFTSize; ++n) {
    history[n] =
        static_cast<std::int16_t>(std::lround(32767 * std::sin(2 * std::numbers::pi * 1700 * n / 11025.0)));
  }
  const auto levels = spectrum.Line(history);
  // 1700 * 2048 / 11025 = 315.8, so the tone falls in bin 316; bin 356 lies about 215 Hz away.
  const std::size_t bin = static_cast<std::size_t>(std::lround(1700 * 2048 / 11025.0));
  EXPECT_EQ(levels[bin], 255);
  EXPECT_LT(levels[bin + 40], 200);
}

}  // namespace
}  // namespace tonegate
