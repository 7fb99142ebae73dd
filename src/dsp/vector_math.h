#pragma once

#include <cstddef>

namespace tonegate {

// y[j * stride] = sum over k = 0..taps-1 of h[k] * z[j + k], for j = 0..n-1, accumulated in double
// in the order k = 0, 1, ... and stored as float. z holds n + taps - 1 values. Both operands come
// from single-precision values, so every product is exact in double and the result is bit for bit
// the plain formula's, however the outputs are grouped into vectors.
void DotProducts(const double* z, const double* h, std::size_t taps, float* y, std::size_t n,
                 std::size_t stride = 1);

// sin and cos of n phases in single precision (evaluated in double, then rounded), for phases in
// about -2pi..4pi as the oscillators produce them.
void SinCos(const float* phase, float* sine, float* cosine, std::size_t n);

// The AFSK limiter: amplitude = 0.5 amplitude + 0.5 magnitude[j] per value; scale[j] is the
// amplitude where it exceeds 1, else 1. Returns the final amplitude.
float LimiterScales(const float* magnitude, float* scale, std::size_t n, float amplitude);

}  // namespace tonegate
