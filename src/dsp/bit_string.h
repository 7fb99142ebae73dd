#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonegate {

// A string of bits, packed 64 to a word: the level strings of the frame collector and the
// NRZI-decoded frames that bit recovery remembers.
class BitString {
 public:
  BitString() = default;
  // Room for `bits` bits, so that appending never allocates below that length.
  void Reserve(std::size_t bits) { words_.reserve((bits + 63) / 64); }

  std::size_t Size() const { return size_; }
  bool operator[](std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }

  void PushBack(bool bit) {
    if (size_ % 64 == 0) words_.push_back(0);
    words_[size_ / 64] |= static_cast<std::uint64_t>(bit) << (size_ % 64);
    ++size_;
  }
  void Clear() {
    words_.clear();
    size_ = 0;
  }
  // Keeps the first n bits.
  void Truncate(std::size_t n);

  bool operator==(const BitString& other) const = default;

 private:
  std::vector<std::uint64_t> words_;  // bits beyond size_ are always zero
  std::size_t size_ = 0;
};

inline void BitString::Truncate(std::size_t n) {
  if (n >= size_) return;
  words_.resize((n + 63) / 64);
  if (n % 64 != 0) words_.back() &= (std::uint64_t{1} << (n % 64)) - 1;
  size_ = n;
}

}  // namespace tonegate
