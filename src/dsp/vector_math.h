#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonegate {

// y[j * stride] = sum over k = 0..taps-1 of h[k] * z[j + k], for j = 0..n-1, accumulated in double
// in the order k = 0, 1, ... and stored as float. z holds n + taps - 1 values. When both operands
// come from single-precision values every product is exact in double, and the result is bit for bit
// the plain formula's however the outputs are grouped into vectors.
void DotProducts(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,
                 std::size_t stride = 1);

// A filter's coefficients laid out for ColumnDotProducts: column d holds h[d - m] in lane m, zero
// outside the filter. A block of outputs then meets one aligned column and one input at a time,
// where the direct form reads vectors of inputs that mostly straddle cache lines. T is the
// precision the sums run in.
template <class T>
class BasicDotColumns {
 public:
  static constexpr std::size_t kLanes = 8;
  struct alignas(kLanes * sizeof(T)) Column {
    T Lane[kLanes];
  };

  BasicDotColumns() = default;
  explicit BasicDotColumns(std::span<const double> h);

  std::size_t Taps() const { return taps_; }
  // taps + kLanes - 1 columns, or none for an empty filter.
  const std::vector<Column>& Columns() const { return columns_; }

 private:
  std::vector<Column> columns_;
  std::size_t taps_ = 0;
};
using DotColumns = BasicDotColumns<double>;
using FloatDotColumns = BasicDotColumns<float>;

// DotProducts with stride 1 over the filter h laid out as columns: the same sums in the same order,
// for finite inputs (the zero lanes add 0 * z).
void ColumnDotProducts(const double* z, const DotColumns& h, float* y, std::size_t n);
// The same sums accumulated in single precision (where the machine has fused multiply-adds, the
// products are not rounded on their own): for the demodulator's low-pass, whose inputs are
// limited to about unit amplitude, so that the error stays far below the 16-bit input's.
void ColumnDotProducts(const float* z, const FloatDotColumns& h, float* y, std::size_t n);

// An interpolation stage's taps laid out for PolyphaseDotProducts: lane r of column g holds the
// sum of the taps through which input g reaches output phase r, for up to DotColumns::kLanes
// phases.
class PolyphaseColumns {
 public:
  // The taps h of a filter run on each input repeated `phases` (at most kLanes) times, the
  // repeated sequence starting `offset` values before the first input.
  void Assign(std::span<const double> h, std::size_t phases, std::size_t offset);

  std::size_t Phases() const { return phases_; }
  const std::vector<DotColumns::Column>& Columns() const { return columns_; }

 private:
  std::vector<DotColumns::Column> columns_;
  std::size_t phases_ = 0;
};

// y[q * phases + r] = sum over g of lane r of column g times z[q + g], accumulated in double over g
// in order, for q = 0..n-1 and every phase r. z holds n + columns - 1 values.
void PolyphaseDotProducts(const double* z, const PolyphaseColumns& h, float* y, std::size_t n);

// sin and cos of n phases in single precision (evaluated in double, then rounded), for phases in
// about -2pi..4pi as the oscillators produce them.
void SinCos(const float* phase, float* sine, float* cosine, std::size_t n);

// The AFSK limiter: amplitude = 0.5 amplitude + 0.5 magnitude[j] per value; scale[j] is the
// amplitude where it exceeds 1, else 1. Returns the final amplitude.
float LimiterScales(const float* magnitude, float* scale, std::size_t n, float amplitude);

// The index of the first of values that differs from bits in at most tolerance bits, or
// values.size() when none does.
std::size_t FirstWithinBits(std::uint64_t bits, std::span<const std::uint64_t> values, int tolerance);

// The vector loops above exist once per instruction set; the machine's best one runs. Each is
// reachable on its own, so that tests can compare every one this machine can run with the plain
// formulas.
enum class VectorKernel { kPlain, kAvx2, kAvx512 };

struct VectorKernels {
  void (*Dot)(const double*, const double*, std::size_t, float*, std::size_t, std::size_t);
  void (*Columns)(const double*, const DotColumns&, float*, std::size_t);
  void (*FloatColumns)(const float*, const FloatDotColumns&, float*, std::size_t);
  void (*Polyphase)(const double*, const PolyphaseColumns&, float*, std::size_t);
  void (*SinCos)(const float*, float*, float*, std::size_t);
  float (*Limiter)(const float*, float*, std::size_t, float);
  std::size_t (*WithinBits)(std::uint64_t, const std::uint64_t*, std::size_t, int);
};

// The kernels of an instruction set, or nothing when this machine cannot run them.
const VectorKernels* KernelsFor(VectorKernel kernel);

}  // namespace tonegate
