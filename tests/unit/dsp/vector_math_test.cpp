// Every version of the vector loops this machine can run, against the plain formulas: the one
// the program picks here and the others alike.

#include "dsp/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace tonegate {
namespace {

// Normal values with a standard deviation of 1000, generated as float and stored as double, so
// each product of two of them is exact in double.
std::vector<double> Values(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0, 1000);
  std::vector<double> v(n);
  for (double& x : v) x = normal(random);  // single-precision values, as the filters hold them
  return v;
}

// Runs each test once per kernel family; a family this CPU cannot run is skipped rather than
// failed.
class VectorKernelTest : public ::testing::TestWithParam<VectorKernel> {
 protected:
  void SetUp() override {
    kernels_ = KernelsFor(GetParam());
    if (kernels_ == nullptr) GTEST_SKIP() << "this CPU cannot run these kernels: they are not tested here";
  }
  const VectorKernels& K() const { return *kernels_; }

 private:
  const VectorKernels* kernels_ = nullptr;
};

// Dot writes n outputs, each the sum of the products h[k]*z[j+k] over a window that slides by one
// input, to every stride-th float of y; the floats between must keep their -1 fill. The result
// must match, bit for bit, a double sum taken in order of k and rounded once to float.
TEST_P(VectorKernelTest, DotProductsEqualThePlainFormulaBitForBit) {
  for (const std::size_t taps : {1u, 4u, 5u, 16u, 128u}) {
    const std::vector<double> h = Values(taps, static_cast<unsigned>(taps));
    for (const std::size_t n : {1u, 3u, 17u, 64u, 515u}) {
      for (const std::size_t stride : {1u, 4u}) {
        // z holds n + taps - 1 inputs, just enough for the last window.
        const std::vector<double> z = Values(n + taps - 1, static_cast<unsigned>(n));
        std::vector<float> y(n * stride, -1.0f);
        K().Dot(z.data(), h.data(), taps, y.data(), n, stride);
        for (std::size_t j = 0; j < n; ++j) {
          double sum = 0;
          for (std::size_t k = 0; k < taps; ++k) sum += h[k] * z[j + k];
          ASSERT_EQ(y[j * stride], static_cast<float>(sum)) << taps << " taps, n " << n << ", output " << j;
          for (std::size_t gap = 1; gap < stride; ++gap) ASSERT_EQ(y[j * stride + gap], -1.0f);
        }
      }
    }
  }
}

TEST_P(VectorKernelTest, ColumnDotProductsEqualThePlainFormulaBitForBit) {
  for (const std::size_t taps : {1u, 7u, 8u, 33u, 256u}) {
    const std::vector<double> h = Values(taps, static_cast<unsigned>(taps + 100));
    // DotColumns is built from the taps once and reused for each n.
    const DotColumns columns(h);
    for (const std::size_t n : {1u, 9u, 31u, 64u, 512u}) {
      const std::vector<double> z = Values(n + taps - 1, static_cast<unsigned>(n + 200));
      std::vector<float> y(n);
      K().Columns(z.data(), columns, y.data(), n);
      for (std::size_t j = 0; j < n; ++j) {
        double sum = 0;
        for (std::size_t k = 0; k < taps; ++k) sum += h[k] * z[j + k];
        ASSERT_EQ(y[j], static_cast<float>(sum)) << taps << " taps, n " << n << ", output " << j;
      }
    }
  }
}

TEST_P(VectorKernelTest, SinglePrecisionColumnDotProductsMatchThePlainFormula) {
  // Sums in single precision differ from the exact ones by rounding only: a few units of 1e-7 of
  // the sum of the terms' magnitudes. A wrong lane, column or input is off by whole terms.
  for (const std::size_t taps : {1u, 7u, 8u, 33u, 128u}) {
    const std::vector<double> h = Values(taps, static_cast<unsigned>(taps + 300));
    const FloatDotColumns columns(h);
    for (const std::size_t n : {1u, 9u, 31u, 64u, 72u, 512u}) {
      const std::vector<double> wide = Values(n + taps - 1, static_cast<unsigned>(n + 400));
      // Inputs are narrowed to float, as FloatColumns reads them; the reference still multiplies
      // in double.
      const std::vector<float> z(wide.begin(), wide.end());
      std::vector<float> y(n);
      K().FloatColumns(z.data(), columns, y.data(), n);
      for (std::size_t j = 0; j < n; ++j) {
        double sum = 0, magnitude = 0;
        for (std::size_t k = 0; k < taps; ++k) {
          sum += h[k] * z[j + k];
          magnitude += std::fabs(h[k] * z[j + k]);
        }
        ASSERT_NEAR(y[j], sum, 4e-6 * magnitude) << taps << " taps, n " << n << ", output " << j;
      }
    }
  }
}

// WithinBits must return the index of the first value that differs from bits in at most tolerance
// bit positions, or the count when none does. For example, the second case's key differs from
// values[0] in six bits, so tolerance 6 finds index 0, while tolerance 5 finds no match and
// returns 3.
TEST_P(VectorKernelTest, FirstWithinBitsFindsTheFirstCloseEnoughValue) {
  const std::vector<std::uint64_t> values{0xB74DB7DF8A532F3E, 0x26FF60A600CC8FDE, 0x26FF60A600CC8FDE ^ 0xFF};
  struct Case {
    std::uint64_t bits;
    int tolerance;
    std::size_t expected;
  };
  for (const Case& c : {Case{0x26FF60A600CC8FDE, 0, 1}, Case{0xB74DB7DF8A532F3E ^ 0x8000000000000F01, 6, 0},
                        Case{0xB74DB7DF8A532F3E ^ 0x8000000000000F01, 5, 3},
                        Case{0x26FF60A600CC8FDE ^ 0xF0, 4, 1}, Case{0x26FF60A600CC8FDE ^ 0xF0, 3, 3},
                        Case{0x26FF60A600CC8FDE ^ 0xFE, 1, 2}, Case{0, 64, 0}}) {
    EXPECT_EQ(K().WithinBits(c.bits, values.data(), values.size(), c.tolerance), c.expected)
        << std::hex << c.bits << " within " << std::dec << c.tolerance;
  }
  // An empty list returns 0, its own count, even when every bit may differ.
  EXPECT_EQ(K().WithinBits(0, values.data(), 0, 64), 0u);
}

TEST_P(VectorKernelTest, PolyphaseDotProductsEqualThePlainFormulaBitForBit) {
  const std::vector<double> h = Values(16, 5);
  for (const std::size_t phases : {2u, 3u, 4u, 6u, 8u}) {
    PolyphaseColumns columns;
    // The last argument pads the 16 taps up to a multiple of phases: for 3 phases it is 6 * 3 - 16
    // = 2, and for 4 and 8 phases it is 0.
    columns.Assign(h, phases, (16 + phases - 1) / phases * phases - 16);
    const std::size_t count = columns.Columns().size();
    for (const std::size_t n : {1u, 6u, 512u}) {
      const std::vector<double> z = Values(n + count - 1, static_cast<unsigned>(n + phases));
      std::vector<float> y(n * phases);
      K().Polyphase(z.data(), columns, y.data(), n);
      for (std::size_t q = 0; q < n; ++q) {
        for (std::size_t r = 0; r < phases; ++r) {
          double sum = 0;
          // Output r of input q sums lane r of each column against the inputs from q onward, and
          // outputs are stored phase by phase for each input.
          for (std::size_t g = 0; g < count; ++g) sum += columns.Columns()[g].Lane[r] * z[q + g];
          ASSERT_EQ(y[q * phases + r], static_cast<float>(sum)) << phases << " phases, input " << q << ", phase " << r;
        }
      }
    }
  }
}

TEST_P(VectorKernelTest, SinCosAgreesWithTheLibraryToSinglePrecision) {
  std::vector<float> phase;
  // Phases step by 0.00724 from -0.724 to about 9.41, past a full turn, plus 2π itself; a second
  // pass covers a count of only three.
  for (int i = -100; i <= 1300; ++i) phase.push_back(static_cast<float>(i) * 0.00724f);
  phase.push_back(static_cast<float>(2 * std::numbers::pi));
  for (const std::size_t n : {phase.size(), std::size_t{3}}) {
    // Outputs start at 9, outside the range of sine and cosine, so an entry left unwritten fails.
    std::vector<float> sine(n, 9.0f), cosine(n, 9.0f);
    K().SinCos(phase.data(), sine.data(), cosine.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const double p = phase[i];
      ASSERT_NEAR(sine[i], std::sin(p), 1e-7) << p;
      ASSERT_NEAR(cosine[i], std::cos(p), 1e-7) << p;
    }
  }
}

TEST_P(VectorKernelTest, LimiterScalesFollowTheAverage) {
  std::vector<float> magnitude;
  for (const double v : Values(100, 9)) magnitude.push_back(static_cast<float>(std::fabs(v) / 300));
  std::vector<float> scale(magnitude.size());
  // Each amplitude averages the previous one with the new magnitude, starting from the given 3.0.
  // The scale is that amplitude but never below 1, and the last amplitude is returned. With a
  // first magnitude of 0.4, both the amplitude and the scale become 1.7.
  const float last = K().Limiter(magnitude.data(), scale.data(), magnitude.size(), 3.0f);
  float amplitude = 3.0f;
  for (std::size_t j = 0; j < magnitude.size(); ++j) {
    amplitude = 0.5f * amplitude + 0.5f * magnitude[j];
    ASSERT_EQ(scale[j], amplitude > 1 ? amplitude : 1.0f) << j;
  }
  EXPECT_EQ(last, amplitude);
}

// The third argument names each instance after its kernel, so a failure shows which kernel ran.
INSTANTIATE_TEST_SUITE_P(Kernels, VectorKernelTest,
                         ::testing::Values(VectorKernel::kPlain, VectorKernel::kAvx2, VectorKernel::kAvx512),
                         [](const auto& info) {
                           switch (info.param) {
                             case VectorKernel::kPlain:
                               return "Plain";
                             case VectorKernel::kAvx2:
                               return "Avx2";
                             case VectorKernel::kAvx512:
                               return "Avx512";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace tonegate
