#include "dsp/vector_math.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// The hot loops are written on GCC/Clang vector types, which compile to SSE2 or NEON everywhere;
// on x86-64 a second copy for AVX2/FMA machines is chosen at load time.
#if defined(__x86_64__)
#define TONEGATE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TONEGATE_VECTOR_CLONES
#endif

// The 32-byte vector helpers below are internal and inlined; their calling convention without AVX
// never meets other code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tonegate {
namespace {

using Double4 = double __attribute__((vector_size(32)));
using Int4 = std::int64_t __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// sin and cos of four phases: reduction to -pi/4..pi/4 around the nearest multiple of pi/2, Taylor
// series to the 14th power (error below 1e-13 there), then the quadrant's swap and signs.
[[gnu::always_inline]] inline void SinCos4(const Double4& phase, Double4& sine, Double4& cosine) {
  constexpr double kTwoOverPi = 0.63661977236758134308;
  constexpr double kHalfPiHigh = 1.5707963267948966;
  constexpr double kHalfPiLow = 6.123233995736766e-17;
  // Adding 1.5 * 2^52 rounds to the nearest integer, which then sits in the low mantissa bits.
  constexpr double kRounder = 6755399441055744.0;
  const Double4 shifted = phase * kTwoOverPi + kRounder;
  const Double4 quadrant = shifted - kRounder;
  const Int4 q = std::bit_cast<Int4>(shifted);
  const Double4 r = (phase - quadrant * kHalfPiHigh) - quadrant * kHalfPiLow;
  const Double4 r2 = r * r;
  const Double4 s =
      r * (1 + r2 * (-1.0 / 6 +
                     r2 * (1.0 / 120 +
                           r2 * (-1.0 / 5040 +
                                 r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800)))))));
  const Double4 c =
      1 + r2 * (-1.0 / 2 +
                r2 * (1.0 / 24 +
                      r2 * (-1.0 / 720 +
                            r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                                                      r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200)))))));
  const Int4 swap = (q & 1) != 0;
  const Double4 sinPart = swap ? c : s;
  const Double4 cosPart = swap ? s : c;
  sine = ((q & 2) != 0) ? -sinPart : sinPart;
  cosine = (((q + 1) & 2) != 0) ? -cosPart : cosPart;
}

}  // namespace

namespace {

// Four accumulators of V, each output summed over k in order; then blocks of one V; then single
// outputs.
template <class V>
[[gnu::always_inline]] inline void DotKernel(const double* z, const double* h, std::size_t taps, float* y,
                                             std::size_t n, std::size_t stride) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  const auto load = [](const double* p) [[gnu::always_inline]] {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  std::size_t j = 0;
  for (; j + 4 * kLanes <= n; j += 4 * kLanes) {
    V a0{}, a1{}, a2{}, a3{};
    const double* p = z + j;
    for (std::size_t k = 0; k < taps; ++k) {
      const V hk = h[k] - V{};  // a broadcast; subtracting zero folds away
      a0 += hk * load(p + k);
      a1 += hk * load(p + k + kLanes);
      a2 += hk * load(p + k + 2 * kLanes);
      a3 += hk * load(p + k + 3 * kLanes);
    }
    for (std::size_t m = 0; m < kLanes; ++m) {
      y[(j + m) * stride] = static_cast<float>(a0[m]);
      y[(j + kLanes + m) * stride] = static_cast<float>(a1[m]);
      y[(j + 2 * kLanes + m) * stride] = static_cast<float>(a2[m]);
      y[(j + 3 * kLanes + m) * stride] = static_cast<float>(a3[m]);
    }
  }
  for (; j + kLanes <= n; j += kLanes) {
    V a{};
    for (std::size_t k = 0; k < taps; ++k) a += (h[k] - V{}) * load(z + j + k);
    for (std::size_t m = 0; m < kLanes; ++m) y[(j + m) * stride] = static_cast<float>(a[m]);
  }
  for (; j < n; ++j) {
    double a = 0;
    for (std::size_t k = 0; k < taps; ++k) a += h[k] * z[j + k];
    y[j * stride] = static_cast<float>(a);
  }
}

// Blocks of kLanes outputs, kBlocks of them at once: per column one aligned load, and each block's
// input broadcast; the sums run over d, that is over k in order. Then single blocks, then single
// outputs from the columns' first lanes (h itself).
template <class V, std::size_t kBlocks>
[[gnu::always_inline]] inline void ColumnKernel(const double* z, const DotColumns& h, float* y, std::size_t n) {
  constexpr std::size_t kLanes = DotColumns::kLanes;
  static_assert(sizeof(V) == sizeof(DotColumns::Column));
  const DotColumns::Column* columns = h.Columns().data();
  const std::size_t count = h.Columns().size();
  const auto load = [](const DotColumns::Column& c) [[gnu::always_inline]] {
    V v;
    std::memcpy(&v, c.Lane, sizeof v);
    return v;
  };
  std::size_t j = 0;
  for (; j + kBlocks * kLanes <= n; j += kBlocks * kLanes) {
    V a[kBlocks] = {};
    for (std::size_t d = 0; d < count; ++d) {
      const V c = load(columns[d]);
#pragma GCC unroll 8
      for (std::size_t b = 0; b < kBlocks; ++b) a[b] += c * (z[j + b * kLanes + d] - V{});
    }
#pragma GCC unroll 8
    for (std::size_t b = 0; b < kBlocks; ++b) {
      for (std::size_t m = 0; m < kLanes; ++m) y[j + b * kLanes + m] = static_cast<float>(a[b][m]);
    }
  }
  for (; j + kLanes <= n; j += kLanes) {
    V a{};
    for (std::size_t d = 0; d < count; ++d) a += load(columns[d]) * (z[j + d] - V{});
    for (std::size_t m = 0; m < kLanes; ++m) y[j + m] = static_cast<float>(a[m]);
  }
  for (; j < n; ++j) {
    double a = 0;
    for (std::size_t k = 0; k < h.Taps(); ++k) a += columns[k].Lane[0] * z[j + k];
    y[j] = static_cast<float>(a);
  }
}

using Double8 = double __attribute__((vector_size(64)));
using DotFunction = void (*)(const double*, const double*, std::size_t, float*, std::size_t, std::size_t);
using ColumnFunction = void (*)(const double*, const DotColumns&, float*, std::size_t);

struct Kernels {
  DotFunction Dot;
  ColumnFunction Columns;
};

void DotProductsBase(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,
                     std::size_t stride) {
  DotKernel<Double4>(z, h, taps, y, n, stride);
}
// Without wide registers, two blocks of accumulators already fill them.
void ColumnDotProductsBase(const double* z, const DotColumns& h, float* y, std::size_t n) {
  ColumnKernel<Double8, 2>(z, h, y, n);
}

#if defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"))) void DotProductsAvx2(const double* z, const double* h,
                                                               std::size_t taps, float* y, std::size_t n,
                                                               std::size_t stride) {
  DotKernel<Double4>(z, h, taps, y, n, stride);
}
__attribute__((target("arch=x86-64-v3"))) void ColumnDotProductsAvx2(const double* z, const DotColumns& h,
                                                                     float* y, std::size_t n) {
  ColumnKernel<Double8, 4>(z, h, y, n);
}

__attribute__((target("arch=x86-64-v4"))) void DotProductsAvx512(const double* z, const double* h,
                                                                 std::size_t taps, float* y, std::size_t n,
                                                                 std::size_t stride) {
  DotKernel<Double8>(z, h, taps, y, n, stride);
}
__attribute__((target("arch=x86-64-v4"))) void ColumnDotProductsAvx512(const double* z, const DotColumns& h,
                                                                       float* y, std::size_t n) {
  ColumnKernel<Double8, 8>(z, h, y, n);
}
#endif

Kernels ChooseKernels() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The features that set each level apart, named the way GCC and Clang both know them.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl")) {
    return {DotProductsAvx512, ColumnDotProductsAvx512};
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return {DotProductsAvx2, ColumnDotProductsAvx2};
  }
#endif
  return {DotProductsBase, ColumnDotProductsBase};
}

const Kernels& ChosenKernels() {
  static const Kernels kChosen = ChooseKernels();
  return kChosen;
}

}  // namespace

void DotProducts(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,
                 std::size_t stride) {
  ChosenKernels().Dot(z, h, taps, y, n, stride);
}

DotColumns::DotColumns(std::span<const double> h) : taps_(h.size()) {
  if (h.empty()) return;
  columns_.resize(taps_ + kLanes - 1);
  for (std::size_t d = 0; d < columns_.size(); ++d) {
    for (std::size_t m = 0; m < kLanes; ++m) {
      columns_[d].Lane[m] = d >= m && d - m < taps_ ? h[d - m] : 0.0;
    }
  }
}

void ColumnDotProducts(const double* z, const DotColumns& h, float* y, std::size_t n) {
  ChosenKernels().Columns(z, h, y, n);
}

TONEGATE_VECTOR_CLONES
float LimiterScales(const float* magnitude, float* scale, std::size_t n, float amplitude) {
  for (std::size_t j = 0; j < n; ++j) scale[j] = 0.5f * magnitude[j];
  for (std::size_t j = 0; j < n; ++j) {
    // 0.5 * amplitude is exact, so the fused multiply-add the compiler may form here gives the
    // same value as the two operations, in half the time.
    amplitude = 0.5f * amplitude + scale[j];
    scale[j] = amplitude > 1 ? amplitude : 1.0f;
  }
  return amplitude;
}

TONEGATE_VECTOR_CLONES
void SinCos(const float* phase, float* sine, float* cosine, std::size_t n) {
  for (std::size_t j = 0; j < n; j += 4) {
    // The last group is padded with zero phases.
    Float4 in{};
    std::memcpy(&in, phase + j, std::min<std::size_t>(n - j, 4) * sizeof(float));
    Double4 s, c;
    SinCos4(__builtin_convertvector(in, Double4), s, c);
    const Float4 outSine = __builtin_convertvector(s, Float4);
    const Float4 outCosine = __builtin_convertvector(c, Float4);
    std::memcpy(sine + j, &outSine, std::min<std::size_t>(n - j, 4) * sizeof(float));
    std::memcpy(cosine + j, &outCosine, std::min<std::size_t>(n - j, 4) * sizeof(float));
  }
}

}  // namespace tonegate
