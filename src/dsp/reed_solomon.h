#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tonegate {

// Reed-Solomon code with 8 parity symbols over GF(2^m), generator (x - a^1)...(x - a^8), a = 2;
// with m = 8 this is RS(255, 247), correcting up to 4 symbol errors. Codewords are stored
// parity first: positions 0..7 the parity, position 8 + j message symbol j. The FEC mode uses it
// shortened: a short message is zero-padded and only parity + message are sent.
class TReedSolomon {
 public:
  static constexpr int kParity = 8;

  explicit TReedSolomon(int degree = 8);

  int Length() const { return length_; }            // n = 2^m - 1
  int MessageLength() const { return length_ - kParity; }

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
  unsigned primitive_ = 0;
  std::vector<int> alphaTo_;  // exponent -> element
  std::vector<int> indexOf_;  // element -> exponent (-1 for 0)
  std::array<int, kParity + 1> generator_{};
  std::array<int, kParity + 1> syndromes_{};
  std::array<int, kParity + 1> locator_{};
  std::vector<int> work_;
};

}  // namespace tonegate
