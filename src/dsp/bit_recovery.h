#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dsp/bit_string.h"

namespace tonegate {

inline constexpr std::size_t kMaxRecoveryBits = 2970;  // longer frames are not repaired
inline constexpr std::size_t kMaxSingleBytes = 330;    // bytes a "SINGLE" attempt keeps
inline constexpr std::size_t kMemTailBits = 18;        // the tail every "MEM" candidate shares

// How a frame was obtained; the values are the emphasis results of the main receiver.
enum class DecodeMethod : std::uint8_t { kDirect = 1, kMem = 2, kSingle = 3 };

// "" for a frame decoded directly, "MEM" or "SINGLE" after bit recovery.
std::string_view MethodLabel(DecodeMethod method);

// NRZI decoding of the first n levels: 1 where the level equals the one before it, the first
// compared with the start level.
void NrziDecode(const BitString& levels, std::size_t n, int startLevel, BitString& bits);

// Removes the 0 after every five 1 bits and packs the bits least significant first. Returns the
// number of bits left over at the end (fewer than 8), which are dropped.
int DestuffAndPack(const BitString& bits, std::string& bytes);

// The NRZI-decoded bits of the frames one demodulator instance decoded recently, oldest first.
class BitMemory {
 public:
  // Appends the bits; one oldest entry goes when more than limit are held.
  void Remember(const BitString& bits, std::size_t limit);
  // "MEM": a bit-by-bit majority vote over the remembered strings of the same length and tail
  // as bits (itself included); the frame as first decoded gives the FCS the vote must meet. A
  // repair must also be sane AX.25 (IsSaneAX25Frame), since a vote can meet the FCS by chance.
  std::optional<std::string> Repair(const BitString& bits, std::string_view frame) const;

  std::size_t Size() const { return entries_.size(); }

 private:
  std::deque<BitString> entries_;
};

// The levels one wrong decision spoils, as offsets from its own: itself alone, or through the
// 9600-baud descrambler (x^12 + x^17) three of them.
inline constexpr std::array<std::size_t, 1> kSingleLevel{0};
inline constexpr std::array<std::size_t, 3> kDescramblerSpread{0, 12, 17};

// "SINGLE": for each level where the alternative decision differs, one at a time, inverts the
// levels that decision spoils (spread, in rising order), until a decoding of at least minLength
// bytes has a good FCS and is sane AX.25 (IsSaneAX25Frame): with hundreds of
// attempts per frame, some meet the FCS by chance.
std::optional<std::string> SingleRecover(const BitString& levels, const BitString& alternative, std::size_t n,
                                         int startLevel, std::size_t minLength,
                                         std::span<const std::size_t> spread = kSingleLevel);

}  // namespace tonegate
