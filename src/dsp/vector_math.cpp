#include "dsp/vector_math.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

// The hot loops are written on GCC/Clang vector types, which compile to SSE2 or NEON everywhere;
// on x86-64 further copies for AVX2/FMA and AVX-512 machines are chosen at load time.

// The 32-byte vector helpers below are internal and inlined; their calling convention without AVX
// never meets other code.
#pragma GCC diagnostic ignored "-Wpsabi"
#ifdef __clang__
// The lambdas' always_inline is for GCC, which builds slower code without it; Clang ignores it.
#pragma clang diagnostic ignored "-Wignored-attributes"
#endif

namespace tonegate {
namespace {

using Double2 = double __attribute__((vector_size(16)));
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
// outputs from the columns' first lanes (h itself). V is the machine's own vector: a column is
// kParts of them, so every accumulator lives in a register.
template <class V, std::size_t kBlocks, class T>
[[gnu::always_inline]] inline void ColumnKernel(const T* z, const BasicDotColumns<T>& h, float* y, std::size_t n) {
  constexpr std::size_t kLanes = BasicDotColumns<T>::kLanes;
  constexpr std::size_t kWidth = sizeof(V) / sizeof(T);
  constexpr std::size_t kParts = kLanes / kWidth;
  static_assert(kParts * kWidth == kLanes);
  const typename BasicDotColumns<T>::Column* columns = h.Columns().data();
  const std::size_t count = h.Columns().size();
  const auto load = [](const T* p) [[gnu::always_inline]] {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto store = [](const V (&a)[kParts], float* out) [[gnu::always_inline]] {
#pragma GCC unroll 8
    for (std::size_t p = 0; p < kParts; ++p) {
      for (std::size_t m = 0; m < kWidth; ++m) out[p * kWidth + m] = static_cast<float>(a[p][m]);
    }
  };
  std::size_t j = 0;
  for (; j + kBlocks * kLanes <= n; j += kBlocks * kLanes) {
    V a[kBlocks][kParts] = {};
    for (std::size_t d = 0; d < count; ++d) {
      V c[kParts];
#pragma GCC unroll 8
      for (std::size_t p = 0; p < kParts; ++p) c[p] = load(columns[d].Lane + p * kWidth);
#pragma GCC unroll 16
      for (std::size_t b = 0; b < kBlocks; ++b) {
        const V x = z[j + b * kLanes + d] - V{};  // a broadcast; subtracting zero folds away
#pragma GCC unroll 8
        for (std::size_t p = 0; p < kParts; ++p) a[b][p] += c[p] * x;
      }
    }
#pragma GCC unroll 16
    for (std::size_t b = 0; b < kBlocks; ++b) store(a[b], y + j + b * kLanes);
  }
  for (; j + kLanes <= n; j += kLanes) {
    V a[kParts] = {};
    for (std::size_t d = 0; d < count; ++d) {
      const V x = z[j + d] - V{};
#pragma GCC unroll 8
      for (std::size_t p = 0; p < kParts; ++p) a[p] += load(columns[d].Lane + p * kWidth) * x;
    }
    store(a, y + j);
  }
  for (; j < n; ++j) {
    T a = 0;
    for (std::size_t k = 0; k < h.Taps(); ++k) a += columns[k].Lane[0] * z[j + k];
    y[j] = static_cast<float>(a);
  }
}

// Single precision with one vector per column: columns d and d + 8 at once. Block b meets column
// d + 8 with the input block b + 1 meets column d with, so one broadcast serves both: 11 loads for
// 16 multiply-adds, where one column at a time takes 9 for 8. The sums run over the columns in the
// order d, d + 8, d + 1, d + 9, ... (single-precision sums make no claim to the plain order).
template <class V, std::size_t kBlocks>
[[gnu::always_inline]] inline void PairedColumnKernel(const float* z, const FloatDotColumns& h, float* y,
                                                      std::size_t n) {
  constexpr std::size_t kLanes = FloatDotColumns::kLanes;
  static_assert(sizeof(V) == kLanes * sizeof(float));
  const FloatDotColumns::Column* columns = h.Columns().data();
  const std::size_t count = h.Columns().size();
  const auto load = [](const float* p) [[gnu::always_inline]] {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  std::size_t j = 0;
  for (; j + kBlocks * kLanes <= n; j += kBlocks * kLanes) {
    V a[kBlocks] = {};
    const float* x = z + j;
    std::size_t d = 0;
    for (; d + 2 * kLanes <= count; d += 2 * kLanes) {
      for (std::size_t i = d; i < d + kLanes; ++i) {
        const V low = load(columns[i].Lane);
        const V high = load(columns[i + kLanes].Lane);
        a[0] += low * (x[i] - V{});
#pragma GCC unroll 16
        for (std::size_t b = 1; b < kBlocks; ++b) {
          const V shared = x[b * kLanes + i] - V{};  // a broadcast; subtracting zero folds away
          a[b] += low * shared;
          a[b - 1] += high * shared;
        }
        a[kBlocks - 1] += high * (x[kBlocks * kLanes + i] - V{});
      }
    }
    for (; d < count; ++d) {
      const V column = load(columns[d].Lane);
#pragma GCC unroll 16
      for (std::size_t b = 0; b < kBlocks; ++b) a[b] += column * (x[b * kLanes + d] - V{});
    }
#pragma GCC unroll 16
    for (std::size_t b = 0; b < kBlocks; ++b) std::memcpy(y + j + b * kLanes, &a[b], sizeof a[b]);
  }
  ColumnKernel<V, 1>(z + j, h, y + j, n - j);
}

using Double8 = double __attribute__((vector_size(64)));
using Float2 = float __attribute__((vector_size(8)));
using Float8 = float __attribute__((vector_size(32)));
[[gnu::always_inline]] inline Float2 ToFloat(Double2 v) { return __builtin_convertvector(v, Float2); }
[[gnu::always_inline]] inline Float4 ToFloat(Double4 v) { return __builtin_convertvector(v, Float4); }
[[gnu::always_inline]] inline Float8 ToFloat(Double8 v) { return __builtin_convertvector(v, Float8); }

// The interpolation stage's columns held in registers, at most this many.
constexpr std::size_t kHeldColumns = 6;

// Blocks of kBlocks outputs q of an interpolation stage whose kCount columns are one vector each:
// output q + b sums z[q + b + g] times column g over g in order; the input z[q + m] is broadcast
// once for every b + g = m. store(sum, q) takes each output's sums. Returns the outputs done.
template <class V, std::size_t kBlocks, std::size_t kCount, class Store>
[[gnu::always_inline]] inline std::size_t HeldColumnsBlocksOf(const double* z, const DotColumns::Column* columns,
                                                              std::size_t n, Store&& store) {
  V c[kCount];
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kCount; ++g) std::memcpy(&c[g], columns[g].Lane, sizeof(V));
  std::size_t q = 0;
  for (; q + kBlocks <= n; q += kBlocks) {
    V a[kBlocks] = {};
#pragma GCC unroll 16
    for (std::size_t m = 0; m < kBlocks + kCount - 1; ++m) {
      const V x = z[q + m] - V{};  // a broadcast; subtracting zero folds away
#pragma GCC unroll 8
      for (std::size_t g = 0; g < kCount; ++g) {
        if (m >= g && m - g < kBlocks) a[m - g] += c[g] * x;
      }
    }
#pragma GCC unroll 16
    for (std::size_t b = 0; b < kBlocks; ++b) store(a[b], q + b);
  }
  return q;
}

// HeldColumnsBlocksOf for count columns, 1 to kHeldColumns; 0 outputs done for more.
template <class V, std::size_t kBlocks, class Store, std::size_t... kLess>
[[gnu::always_inline]] inline std::size_t HeldColumnsBlocksUpTo(const double* z, const DotColumns::Column* columns,
                                                                std::size_t count, std::size_t n, Store& store,
                                                                std::index_sequence<kLess...>) {
  std::size_t done = 0;
  // Only the instance for count columns runs; the fold stops there.
  static_cast<void>(
      ((count == kLess + 1 && (done = HeldColumnsBlocksOf<V, kBlocks, kLess + 1>(z, columns, n, store), true)) || ...));
  return done;
}

template <class V, std::size_t kBlocks, class Store>
[[gnu::always_inline]] inline std::size_t HeldColumnsBlocks(const double* z, const DotColumns::Column* columns,
                                                            std::size_t count, std::size_t n, Store&& store) {
  return HeldColumnsBlocksUpTo<V, kBlocks>(z, columns, count, n, store, std::make_index_sequence<kHeldColumns>());
}

// Outputs y[q * phases + r], r < phases <= kUsed, of an interpolation stage laid out as columns:
// lane r of column g is the tap through which input z[q + g] reaches phase r. The sums run over g,
// eight running sums at a time sharing each column's loads. kPhases is phases when known at compile
// time (the outputs of an input are then stored as vectors), else 0.
template <class V, std::size_t kUsed, std::size_t kPhases>
[[gnu::always_inline]] inline void PolyphaseKernel(const double* z, const DotColumns::Column* columns,
                                                   std::size_t count, std::size_t phases, float* y,
                                                   std::size_t n) {
  constexpr std::size_t kWidth = sizeof(V) / sizeof(double);
  constexpr std::size_t kParts = kUsed / kWidth;
  // Eight running sums: fewer would leave the multiply-adds waiting for each other.
  constexpr std::size_t kBlocks = 8 / kParts;
  static_assert(kParts * kWidth == kUsed && (kPhases == 0 || kPhases == kUsed));
  const auto load = [](const double* p) [[gnu::always_inline]] {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto store = [=](const V* a, float* out) [[gnu::always_inline]] {  // kParts vectors
    if constexpr (kPhases != 0) {
#pragma GCC unroll 8
      for (std::size_t p = 0; p < kParts; ++p) {
        const auto narrow = ToFloat(a[p]);
        std::memcpy(out + p * kWidth, &narrow, sizeof narrow);
      }
    } else {
      for (std::size_t r = 0; r < phases; ++r) out[r] = static_cast<float>(a[r / kWidth][r % kWidth]);
    }
  };
  std::size_t q = 0;
  if constexpr (kParts == 1) {
    // Few columns, each one vector: they stay in registers, and each input is broadcast once for
    // all the outputs it reaches.
    if (count <= kHeldColumns) {
      q = HeldColumnsBlocks<V, kBlocks>(z, columns, count, n,
                                        [&](const V& a, std::size_t at) { store(&a, y + at * phases); });
    }
  }
  for (; q + kBlocks <= n; q += kBlocks) {
    V a[kBlocks][kParts] = {};
    for (std::size_t g = 0; g < count; ++g) {
      V c[kParts];
#pragma GCC unroll 8
      for (std::size_t p = 0; p < kParts; ++p) c[p] = load(columns[g].Lane + p * kWidth);
#pragma GCC unroll 8
      for (std::size_t b = 0; b < kBlocks; ++b) {
        const V x = z[q + b + g] - V{};
#pragma GCC unroll 8
        for (std::size_t p = 0; p < kParts; ++p) a[b][p] += c[p] * x;
      }
    }
#pragma GCC unroll 8
    for (std::size_t b = 0; b < kBlocks; ++b) store(a[b], y + (q + b) * phases);
  }
  for (; q < n; ++q) {
    V a[kParts] = {};
    for (std::size_t g = 0; g < count; ++g) {
      const V x = z[q + g] - V{};
#pragma GCC unroll 8
      for (std::size_t p = 0; p < kParts; ++p) a[p] += load(columns[g].Lane + p * kWidth) * x;
    }
    store(a, y + q * phases);
  }
}

template <class V4, class V8>
[[gnu::always_inline]] inline void PolyphaseKernels(const double* z, const PolyphaseColumns& h, float* y,
                                                    std::size_t n) {
  const DotColumns::Column* columns = h.Columns().data();
  const std::size_t count = h.Columns().size();
  switch (h.Phases()) {
    case 4:
      PolyphaseKernel<V4, 4, 4>(z, columns, count, 4, y, n);
      break;
    case 8:
      PolyphaseKernel<V8, 8, 8>(z, columns, count, 8, y, n);
      break;
    default:
      if (h.Phases() < 4) {
        PolyphaseKernel<V4, 4, 0>(z, columns, count, h.Phases(), y, n);
      } else {
        PolyphaseKernel<V8, 8, 0>(z, columns, count, h.Phases(), y, n);
      }
  }
}

[[gnu::always_inline]] inline void SinCosKernel(const float* phase, float* sine, float* cosine, std::size_t n) {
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

[[gnu::always_inline]] inline float LimiterKernel(const float* magnitude, float* scale, std::size_t n,
                                                  float amplitude) {
  for (std::size_t j = 0; j < n; ++j) scale[j] = 0.5f * magnitude[j];
  for (std::size_t j = 0; j < n; ++j) {
    // 0.5 * amplitude is exact, so the fused multiply-add the compiler may form here gives the
    // same value as the two operations, in half the time.
    amplitude = 0.5f * amplitude + scale[j];
    scale[j] = amplitude > 1 ? amplitude : 1.0f;
  }
  return amplitude;
}

// Without the POPCNT instruction (the plain set), std::popcount is a library call.
[[gnu::always_inline]] inline std::size_t WithinBitsKernel(std::uint64_t bits, const std::uint64_t* values,
                                                           std::size_t n, int tolerance) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::popcount(bits ^ values[i]) <= tolerance) return i;
  }
  return n;
}

// One definition of every kernel per instruction set: the plain one compiles for the baseline
// (SSE2 on x86-64), the others for x86-64-v3 (AVX2, FMA) and x86-64-v4 (AVX-512).
#define TONEGATE_KERNEL_SET(SUFFIX, TARGET, DOT, COLUMNS, BLOCKS, FLOAT_KERNEL, FLOATS, FLOAT_BLOCKS, POLY4, POLY8) \
  TARGET void DotProducts##SUFFIX(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,  \
                                  std::size_t stride) {                                                        \
    DotKernel<DOT>(z, h, taps, y, n, stride);                                                                  \
  }                                                                                                            \
  TARGET void ColumnDotProducts##SUFFIX(const double* z, const DotColumns& h, float* y, std::size_t n) {      \
    ColumnKernel<COLUMNS, BLOCKS>(z, h, y, n);                                                                 \
  }                                                                                                            \
  TARGET void FloatColumnDotProducts##SUFFIX(const float* z, const FloatDotColumns& h, float* y, std::size_t n) { \
    FLOAT_KERNEL<FLOATS, FLOAT_BLOCKS>(z, h, y, n);                                                            \
  }                                                                                                            \
  TARGET void PolyphaseDotProducts##SUFFIX(const double* z, const PolyphaseColumns& h, float* y,              \
                                           std::size_t n) {                                                    \
    PolyphaseKernels<POLY4, POLY8>(z, h, y, n);                                                                \
  }                                                                                                            \
  TARGET void SinCos##SUFFIX(const float* phase, float* sine, float* cosine, std::size_t n) {                 \
    SinCosKernel(phase, sine, cosine, n);                                                                      \
  }                                                                                                            \
  TARGET float LimiterScales##SUFFIX(const float* magnitude, float* scale, std::size_t n, float amplitude) {   \
    return LimiterKernel(magnitude, scale, n, amplitude);                                                      \
  }                                                                                                            \
  TARGET std::size_t WithinBits##SUFFIX(std::uint64_t bits, const std::uint64_t* values, std::size_t n,       \
                                        int tolerance) {                                                       \
    return WithinBitsKernel(bits, values, n, tolerance);                                                       \
  }                                                                                                            \
  constexpr VectorKernels k##SUFFIX##Kernels{DotProducts##SUFFIX,          ColumnDotProducts##SUFFIX,          \
                                             FloatColumnDotProducts##SUFFIX, PolyphaseDotProducts##SUFFIX,     \
                                             SinCos##SUFFIX,               LimiterScales##SUFFIX,              \
                                             WithinBits##SUFFIX};

// Without wide registers, two blocks of accumulators already fill them.
// A block of single-precision sums fills one AVX register: eight blocks keep the multiply-adds busy.
TONEGATE_KERNEL_SET(Plain, , Double4, Double2, 2, ColumnKernel, Float4, 4, Double2, Double2)
#if defined(__x86_64__)
TONEGATE_KERNEL_SET(Avx2, __attribute__((target("arch=x86-64-v3"))), Double4, Double4, 4, PairedColumnKernel, Float8,
                    8, Double4, Double4)
TONEGATE_KERNEL_SET(Avx512, __attribute__((target("arch=x86-64-v4"))), Double8, Double8, 8, PairedColumnKernel,
                    Float8, 8, Double4, Double8)
#endif
#undef TONEGATE_KERNEL_SET

const VectorKernels& ChosenKernels() {
  static const VectorKernels& chosen = *[] {
    for (const VectorKernel kernel : {VectorKernel::kAvx512, VectorKernel::kAvx2}) {
      if (const VectorKernels* kernels = KernelsFor(kernel)) return kernels;
    }
    return &kPlainKernels;
  }();
  return chosen;
}

}  // namespace

const VectorKernels* KernelsFor(VectorKernel kernel) {
  switch (kernel) {
    case VectorKernel::kPlain:
      return &kPlainKernels;
#if defined(__x86_64__)
    // The features that set each level apart, named the way GCC and Clang both know them.
    case VectorKernel::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                     __builtin_cpu_supports("bmi2")
                 ? &kAvx2Kernels
                 : nullptr;
    case VectorKernel::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                     __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                     __builtin_cpu_supports("avx512vl")
                 ? &kAvx512Kernels
                 : nullptr;
#else
    case VectorKernel::kAvx2:
    case VectorKernel::kAvx512:
      return nullptr;
#endif
  }
  return nullptr;
}

void DotProducts(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,
                 std::size_t stride) {
  ChosenKernels().Dot(z, h, taps, y, n, stride);
}

template <class T>
BasicDotColumns<T>::BasicDotColumns(std::span<const double> h) : taps_(h.size()) {
  if (h.empty()) return;
  columns_.resize(taps_ + kLanes - 1);
  for (std::size_t d = 0; d < columns_.size(); ++d) {
    for (std::size_t m = 0; m < kLanes; ++m) {
      columns_[d].Lane[m] = d >= m && d - m < taps_ ? static_cast<T>(h[d - m]) : T{0};
    }
  }
}
template class BasicDotColumns<double>;
template class BasicDotColumns<float>;

void ColumnDotProducts(const double* z, const DotColumns& h, float* y, std::size_t n) {
  ChosenKernels().Columns(z, h, y, n);
}

void ColumnDotProducts(const float* z, const FloatDotColumns& h, float* y, std::size_t n) {
  ChosenKernels().FloatColumns(z, h, y, n);
}

void PolyphaseColumns::Assign(std::span<const double> h, std::size_t phases, std::size_t offset) {
  if (phases > DotColumns::kLanes) throw std::invalid_argument("more interpolation phases than lanes");
  phases_ = phases;
  const std::size_t count = phases == 0 ? 0 : (offset + phases - 1 + h.size() - 1) / phases + 1;
  columns_.assign(h.empty() ? 0 : count, DotColumns::Column{});
  for (std::size_t r = 0; r < phases && !h.empty(); ++r) {
    for (std::size_t k = 0; k < h.size(); ++k) columns_[(offset + r + k) / phases].Lane[r] += h[k];
  }
}

void PolyphaseDotProducts(const double* z, const PolyphaseColumns& h, float* y, std::size_t n) {
  ChosenKernels().Polyphase(z, h, y, n);
}

void SinCos(const float* phase, float* sine, float* cosine, std::size_t n) {
  ChosenKernels().SinCos(phase, sine, cosine, n);
}

float LimiterScales(const float* magnitude, float* scale, std::size_t n, float amplitude) {
  return ChosenKernels().Limiter(magnitude, scale, n, amplitude);
}

std::size_t FirstWithinBits(std::uint64_t bits, std::span<const std::uint64_t> values, int tolerance) {
  return ChosenKernels().WithinBits(bits, values.data(), values.size(), tolerance);
}

}  // namespace tonegate
