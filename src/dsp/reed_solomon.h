#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tonegate {

// Reed-Solomon code with r parity symbols (8 unless chosen) over GF(2^m), generator
// (x - a^1)...(x - a^r), a = 2; with m = 8 and r = 8 this is RS(255, 247), correcting up to 4
// symbol errors. Position p of a codeword is the coefficient of x^p: codewords are stored parity
// first, positions 0..r-1 the parity, position r + j message symbol j. The FEC mode uses it
// shortened: a short message is zero-padded and only parity + message are sent. FX.25 uses
// RS(255, 239), RS(255, 223) and RS(255, 191) of the same field.
class TReedSolomon {
 public:
  static constexpr int kParity = 8;  // the FEC mode's

  explicit TReedSolomon(int degree = 8, int parity = kParity);

  int Length() const { return length_; }  // n = 2^m - 1
  int Parity() const { return parity_; }
  int MessageLength() const { return length_ - parity_; }

  // Clears the working buffers; every encoding or decoding starts with it.
  void Reset();
  // message: MessageLength() symbols (shorter input is zero-padded). Returns n symbols.
  std::vector<int> Encode(std::span<const int> message);
  // Corrects received (n symbols, shorter input zero-padded) in place when it can. Returns the
  // number of corrected symbols (0 when there was nothing to correct) or -1, in which case the
  // symbols are returned unchanged.
  int Decode(std::vector<int>& received);

 private:
  void SetPrimitive(int degree);
  void generate_gf();
  void gen_poly();
  int Multiply(int a, int b) const;
  int Inverse(int a) const;

  int degree_ = 8;
  int length_ = 255;
  int parity_ = kParity;
  unsigned primitive_ = 0;
  std::vector<int> alphaTo_;    // exponent -> element
  std::vector<int> indexOf_;    // element -> exponent (-1 for 0)
  std::vector<int> generator_;  // parity + 1 coefficients, lowest first
  std::vector<int> syndromes_;  // 1..parity
  std::vector<int> locator_;
  std::vector<int> work_;
};

}  // namespace tonegate
