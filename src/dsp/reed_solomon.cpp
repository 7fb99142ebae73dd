/*
 * Implements a Reed-Solomon code over GF(2^m). The constructor picks the field's primitive
 * polynomial, fills the antilog and log tables, and then builds the generator with roots a^1..a^r.
 * Encode divides the zero-padded message, shifted by x^r, by the generator and lays out parity
 * first and message after in the shared work buffer. Decode takes syndromes, finds the error
 * locator with Berlekamp-Massey, the positions by Chien search and the values by Forney's formula,
 * and writes back only when every step succeeds. Multiply and Inverse read the tables, so
 * generate_gf must run before gen_poly.
 */
#include "dsp/reed_solomon.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tonegate {
namespace {

// Primitive polynomials of degree 2 to 16, bit i = coefficient of x^i.
constexpr std::array<unsigned, 17> kPrimitivePolynomials{
    0,      0,      0x7,    0xB,    0x13,   0x25,   0x43,   0x89,  0x11D,
    0x211,  0x409,  0x805,  0x1053, 0x201B, 0x4443, 0x8003, 0x1100B,
};

}  // namespace

TReedSolomon::TReedSolomon(int degree, int parity) {
  SetPrimitive(degree);
  if (parity < 2 || parity >= length_) throw std::invalid_argument("Reed-Solomon parity must be 2 to n - 1 symbols");
  parity_ = parity;
  generate_gf();
  gen_poly();
  Reset();
}

void TReedSolomon::SetPrimitive(int degree) {
  if (degree < 2 || degree > 16) throw std::invalid_argument("Reed-Solomon symbol size must be 2 to 16 bits");
  degree_ = degree;
  // For example, degree 8 gives 255 symbols per codeword.
  length_ = (1 << degree) - 1;
  primitive_ = kPrimitivePolynomials[static_cast<std::size_t>(degree)];
}

void TReedSolomon::generate_gf() {
  alphaTo_.assign(static_cast<std::size_t>(length_) + 1, 0);
  indexOf_.assign(static_cast<std::size_t>(length_) + 1, -1);
  unsigned element = 1;
  // Shifting multiplies by x, and XOR with the primitive reduces once bit m is set; with m = 2 and
  // 0x7 the elements run 1, 2, 3 and then back to 1.
  for (int i = 0; i < length_; ++i) {
    alphaTo_[static_cast<std::size_t>(i)] = static_cast<int>(element);
    indexOf_[element] = i;
    element <<= 1;
    if (element & (1u << degree_)) element ^= primitive_;
  }
}

int TReedSolomon::Multiply(int a, int b) const {
  // Zero has no logarithm (indexOf_ holds -1 for it), so it needs this branch.
  if (a == 0 || b == 0) return 0;
  // Exponents add modulo n; for example, in GF(4) 2 * 3 = a^1 * a^2 = a^3 = a^0 = 1.
  return alphaTo_[static_cast<std::size_t>((indexOf_[static_cast<std::size_t>(a)] +
                                            indexOf_[static_cast<std::size_t>(b)]) % length_)];
}

int TReedSolomon::Inverse(int a) const {
  // The exponent n - log a gives a^-1; for example, in GF(4) the inverse of 2 (a^1) is a^2 = 3.
  return alphaTo_[static_cast<std::size_t>((length_ - indexOf_[static_cast<std::size_t>(a)]) % length_)];
}

void TReedSolomon::gen_poly() {
  generator_.assign(static_cast<std::size_t>(parity_) + 1, 0);
  generator_[0] = 1;
  for (int root = 1; root <= parity_; ++root) {
    // Multiply by (x + a^root).
    const int alpha = alphaTo_[static_cast<std::size_t>(root % length_)];
    // Running from the top down means each coefficient reads the old lower one before it is
    // overwritten; in characteristic 2, x + a^root equals x - a^root.
    for (int i = root; i > 0; --i) {
      generator_[static_cast<std::size_t>(i)] =
          generator_[static_cast<std::size_t>(i - 1)] ^ Multiply(generator_[static_cast<std::size_t>(i)], alpha);
    }
    generator_[0] = Multiply(generator_[0], alpha);
  }
}

void TReedSolomon::Reset() {
  work_.assign(static_cast<std::size_t>(length_), 0);
  syndromes_.assign(static_cast<std::size_t>(parity_) + 1, 0);
  locator_.assign(static_cast<std::size_t>(parity_) + 1, 0);
}

std::vector<int> TReedSolomon::Encode(std::span<const int> message) {
  // Parity = message(x) * x^r mod g(x), computed with a division register.
  const auto r = static_cast<std::size_t>(parity_);
  std::vector<int> parity(r, 0);
  const int k = MessageLength();
  // Message symbol j is the coefficient of x^(r+j), so the division starts at the highest j.
  for (int j = k - 1; j >= 0; --j) {
    const int symbol = j < static_cast<int>(message.size()) ? message[static_cast<std::size_t>(j)] : 0;
    const int feedback = symbol ^ parity[r - 1];
    for (std::size_t i = r - 1; i > 0; --i) parity[i] = parity[i - 1] ^ Multiply(feedback, generator_[i]);
    parity[0] = Multiply(feedback, generator_[0]);
  }
  std::copy(parity.begin(), parity.end(), work_.begin());
  for (int j = 0; j < k; ++j) {
    work_[r + static_cast<std::size_t>(j)] = j < static_cast<int>(message.size()) ? message[static_cast<std::size_t>(j)] : 0;
  }
  return work_;
}

int TReedSolomon::Decode(std::vector<int>& received) {
  // Resize also cuts longer input to n symbols.
  received.resize(static_cast<std::size_t>(length_), 0);
  const auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };

  const int r = parity_;
  bool clean = true;
  for (int i = 1; i <= r; ++i) {
    int sum = 0;
    // Horner's rule evaluates the received polynomial at a^i, starting from the highest position.
    for (int position = length_ - 1; position >= 0; --position) {
      sum = Multiply(sum, alphaTo_[static_cast<std::size_t>(i)]) ^ at(received, position);
    }
    at(syndromes_, i) = sum;
    clean = clean && sum == 0;
  }
  // On a clean word, received is left as it was.
  if (clean) return 0;

  // Berlekamp-Massey: the error locator Lambda(x), Lambda(0) = 1.
  std::vector<int> lambda(static_cast<std::size_t>(r) + 1, 0);
  lambda[0] = 1;
  std::vector<int> previous = lambda;
  int degree = 0;
  int shift = 1;
  int lastDiscrepancy = 1;
  // Shift counts the steps since previous was saved. A nonzero discrepancy subtracts previous,
  // shifted by that count and scaled by discrepancy/lastDiscrepancy; when 2*degree <= step-1 the
  // length grows to step-degree and the old locator becomes previous.
  for (int step = 1; step <= r; ++step) {
    int discrepancy = at(syndromes_, step);
    for (int i = 1; i <= degree; ++i) discrepancy ^= Multiply(at(lambda, i), at(syndromes_, step - i));
    if (discrepancy == 0) {
      ++shift;
      continue;
    }
    const int factor = Multiply(discrepancy, Inverse(lastDiscrepancy));
    const std::vector<int> before = lambda;
    for (int i = shift; i <= r; ++i) at(lambda, i) ^= Multiply(factor, at(previous, i - shift));
    if (2 * degree <= step - 1) {
      degree = step - degree;
      previous = before;
      lastDiscrepancy = discrepancy;
      shift = 1;
    } else {
      ++shift;
    }
  }
  locator_ = lambda;
  // With r = 8, at most 4 errors can be corrected.
  if (degree > r / 2) return -1;

  // Chien search: position p is in error when Lambda(a^-p) = 0.
  std::vector<int> positions;
  for (int p = 0; p < length_; ++p) {
    // The root a^-p marks position p; the modulo maps p = 0 to a^0.
    const int x = alphaTo_[static_cast<std::size_t>((length_ - p) % length_)];
    int value = 0;
    for (int i = degree; i >= 0; --i) value = Multiply(value, x) ^ at(lambda, i);
    if (value == 0) positions.push_back(p);
  }
  // Fewer roots than the locator's degree means the errors exceed what can be corrected.
  if (static_cast<int>(positions.size()) != degree) return -1;

  // Forney: e = Omega(X^-1) / Lambda'(X^-1), Omega = S(x) Lambda(x) mod x^r, S(x) = S1 + S2 x + ...
  std::vector<int> omega(static_cast<std::size_t>(r), 0);
  for (int i = 0; i < r; ++i) {
    // Syndromes are indexed from 1, so S(x)'s coefficient i is syndrome i + 1.
    for (int j = 0; j <= i && j <= degree; ++j) at(omega, i) ^= Multiply(at(lambda, j), at(syndromes_, i - j + 1));
  }
  std::vector<int> corrected = received;
  for (const int p : positions) {
    const int xInverse = alphaTo_[static_cast<std::size_t>((length_ - p) % length_)];
    int numerator = 0;
    for (int i = r - 1; i >= 0; --i) numerator = Multiply(numerator, xInverse) ^ at(omega, i);
    int derivative = 0;  // only odd powers survive in characteristic 2
    // The loop starts at the largest odd i up to degree; each term is lambda_i times X^-(i-1),
    // with the power formed through the exponent table.
    for (int i = degree - (degree % 2 == 0 ? 1 : 0); i >= 1; i -= 2) {
      derivative ^= Multiply(at(lambda, i), alphaTo_[static_cast<std::size_t>((indexOf_[static_cast<std::size_t>(xInverse)] * (i - 1)) % length_)]);
    }
    if (derivative == 0) return -1;
    at(corrected, p) ^= Multiply(numerator, Inverse(derivative));
  }
  // Only now is received replaced, so every -1 return above leaves it unchanged.
  received = std::move(corrected);
  return static_cast<int>(positions.size());
}

}  // namespace tonegate
