#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "dsp/reed_solomon.h"

namespace tonegate {

// The FEC mode's block: a 14-byte protected header (sync 7E 7E, coded length L high byte first,
// its FCS high byte first, 8 Reed-Solomon parity bytes) and L bytes of coded data: the frame cut
// into chunks of 8 bytes, each sent as its 8 parity bytes and the chunk, interleaved over 16
// columns and whitened.
inline constexpr std::size_t kFecHeaderLength = 14;
inline constexpr std::size_t kFecChunk = 8;
inline constexpr std::uint16_t kFecLengthMask = 0x3FF;  // a receiver reads 10 bits of L

// The coded length of a frame: its bytes and 8 parity bytes per chunk begun.
constexpr std::size_t FecCodedLength(std::size_t frameLength) {
  return frameLength +
         static_cast<std::size_t>(TReedSolomon::kParity) * ((frameLength + kFecChunk - 1) / kFecChunk);
}
// The longest frame (FCS included) a receiver can take from one block.
inline constexpr std::size_t kFecMaxFrame = 511;
static_assert(FecCodedLength(kFecMaxFrame) <= kFecLengthMask &&
              FecCodedLength(kFecMaxFrame + 1) > kFecLengthMask);

std::string BuildFecBlock(const std::string& frame, TReedSolomon& rs);

// The order of the coded bytes on the air: column 1 (bytes 1, 17, 33, ...), then column 2, ...
std::string FecInterleave(const std::string& coded);

// The coded length announced by a received header (the last 14 bytes, oldest first), checked
// directly and, failing that, after Reed-Solomon repair; nothing when it is no header.
std::optional<std::uint16_t> FecHeaderLength(std::span<const std::uint8_t, kFecHeaderLength> header,
                                             TReedSolomon& rs);

struct DecodedFecBlock {
  std::string Frame;
  int ErrorTotal = 0;     // symbols corrected in the chunks that could be corrected
  std::string BlockInfo;  // per chunk: a status byte (length, +128 when uncorrectable), then its data
};

// De-whitens, de-interleaves and corrects the L coded bytes of a received block.
DecodedFecBlock DecodeFecBlock(const std::string& coded, TReedSolomon& rs);

// The chunk status of the last blocks a receiver decoded; an uncorrectable chunk is taken from
// an earlier reception of the same frame (same block info length and last four bytes).
class FecMemory {
 public:
  static constexpr std::size_t kEntries = 50;

  void FecRemember(const std::string& blockInfo);
  std::optional<std::string> FecMemRecover(const std::string& blockInfo) const;
  std::size_t Size() const { return entries_.size(); }

 private:
  std::deque<std::string> entries_;
};

}  // namespace tonegate
