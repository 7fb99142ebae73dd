/*
 * Builds and takes apart the FEC mode's blocks. BuildFecBlock cuts a frame into chunks of
 * kFecChunk bytes and Reed-Solomon encodes each one as parity followed by data. It then
 * interleaves the coded bytes column by column, whitens them, and puts them behind a protected
 * 14-byte header. On reception, FecHeaderLength checks or repairs that header, and DecodeFecBlock
 * undoes the whitening and interleaving and corrects the data chunk by chunk. The shared
 * TReedSolomon is Reset before every encode and decode. FecMemory keeps the per-chunk status of
 * recent blocks, so that a frame with uncorrectable chunks can be completed from earlier
 * receptions.
 */
#include "dsp/fec_block.h"

#include <algorithm>
#include <vector>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

constexpr std::size_t kColumns = 16;
constexpr std::uint8_t kSync = 0x7E;
constexpr std::size_t kHeaderData = 6;  // sync, length, FCS

// Each byte becomes a symbol 0..255; the cast to uint8_t keeps bytes above 127 from turning
// negative where char is signed.
std::vector<int> Symbols(std::string_view bytes) {
  std::vector<int> symbols;
  symbols.reserve(bytes.size());
  for (const char c : bytes) symbols.push_back(static_cast<std::uint8_t>(c));
  return symbols;
}

// Indices read down 16 columns: for length 20 the order is 0, 16, 1, 17, 2, 18, 3, 19, 4, 5, ...,
// 15. Sender and receiver must build it from the same length.
std::vector<std::size_t> InterleaveOrder(std::size_t length) {
  std::vector<std::size_t> order;
  order.reserve(length);
  for (std::size_t column = 0; column < kColumns; ++column) {
    for (std::size_t i = column; i < length; i += kColumns) order.push_back(i);
  }
  return order;
}

// h needs at least 6 bytes. Both sync bytes must be exact, and the FCS over sync and length must
// match bytes 4 and 5, high byte first.
bool HeaderIsGood(std::span<const std::uint8_t> h) {
  if (h[0] != kSync || h[1] != kSync) return false;
  const std::string first4{static_cast<char>(h[0]), static_cast<char>(h[1]), static_cast<char>(h[2]),
                           static_cast<char>(h[3])};
  return FrameFcs(first4, 4) == h[4] * 256 + h[5];
}

// A chunk that could not be corrected is empty.
struct Chunk {
  std::string Data;
};

// Splits a block info into its chunk records; nothing when it is malformed.
std::optional<std::vector<Chunk>> Chunks(const std::string& blockInfo) {
  std::vector<Chunk> chunks;
  std::size_t i = 0;
  while (i < blockInfo.size()) {
    const auto status = static_cast<std::uint8_t>(blockInfo[i++]);
    // The low 7 bits are the chunk length and the top bit marks the chunk uncorrectable. An
    // uncorrectable chunk's data is skipped and it comes out empty.
    const std::size_t length = status & 0x7F;
    // A length that runs past the end means the info is malformed, and nothing is returned.
    if (i + length > blockInfo.size()) return std::nullopt;
    chunks.push_back({status < 128 ? blockInfo.substr(i, length) : std::string()});
    i += length;
  }
  return chunks;
}

}  // namespace

std::string FecInterleave(const std::string& coded) {
  std::string interleaved;
  interleaved.reserve(coded.size());
  for (const std::size_t i : InterleaveOrder(coded.size())) interleaved += coded[i];
  return interleaved;
}

std::string BuildFecBlock(const std::string& frame, TReedSolomon& rs) {
  std::string coded;
  // The last chunk may be shorter. Each codeword is taken as kParity parity symbols followed by
  // the chunk, so a 20-byte frame codes to 16 + 16 + 12 = 44 bytes.
  for (std::size_t start = 0; start < frame.size(); start += kFecChunk) {
    const std::string chunk = frame.substr(start, kFecChunk);
    rs.Reset();
    const std::vector<int> codeword = rs.Encode(Symbols(chunk));
    for (std::size_t i = 0; i < TReedSolomon::kParity + chunk.size(); ++i) coded += static_cast<char>(codeword[i]);
  }
  const std::string interleaved = FecInterleave(coded);
  // The header announces the coded length; interleaving and whitening do not change it. A receiver
  // keeps only its low 10 bits.
  const std::size_t length = coded.size();
  std::string header{static_cast<char>(kSync), static_cast<char>(kSync), static_cast<char>(length / 256),
                     static_cast<char>(length % 256)};
  const std::uint16_t fcs = FrameFcs(header, 4);
  header += static_cast<char>(fcs >> 8);
  header += static_cast<char>(fcs & 0xFF);
  rs.Reset();
  // The 6 header bytes get their own parity, which is sent after them. Header and parity stay
  // unwhitened; only the coded data is whitened.
  const std::vector<int> codeword = rs.Encode(Symbols(header));
  std::string block = header;
  for (int i = 0; i < TReedSolomon::kParity; ++i) block += static_cast<char>(codeword[static_cast<std::size_t>(i)]);
  return block + Whiten(interleaved);
}

std::optional<std::uint16_t> FecHeaderLength(std::span<const std::uint8_t, kFecHeaderLength> header,
                                             TReedSolomon& rs) {
  std::optional<std::uint16_t> length;
  // An intact header needs no decoding; the repair runs only when the direct check fails.
  if (HeaderIsGood(header.first(kHeaderData))) {
    length = static_cast<std::uint16_t>(header[2] * 256 + header[3]);
  } else {
    // The codeword is the parity (bytes 6..13) followed by the header data (bytes 0..5).
    std::vector<int> codeword;
    for (std::size_t i = kHeaderData; i < kFecHeaderLength; ++i) codeword.push_back(header[i]);
    for (std::size_t i = 0; i < kHeaderData; ++i) codeword.push_back(header[i]);
    rs.Reset();
    if (rs.Decode(codeword) < 0) return std::nullopt;
    std::array<std::uint8_t, kHeaderData> repaired{};
    for (std::size_t i = 0; i < kHeaderData; ++i) repaired[i] = static_cast<std::uint8_t>(codeword[TReedSolomon::kParity + i]);
    if (!HeaderIsGood(repaired)) return std::nullopt;
    length = static_cast<std::uint16_t>(repaired[2] * 256 + repaired[3]);
  }
  // Only the low 10 bits count: bytes 06 10 give 0x610 & 0x3FF = 0x210, which is 528.
  return static_cast<std::uint16_t>(*length & kFecLengthMask);
}

DecodedFecBlock DecodeFecBlock(const std::string& coded, TReedSolomon& rs) {
  // The same Whiten the sender applied is run again. Then the interleave order is inverted:
  // received byte i goes back to position order[i].
  const std::string received = Whiten(coded);
  std::string chunks(received.size(), '\0');
  const std::vector<std::size_t> order = InterleaveOrder(received.size());
  for (std::size_t i = 0; i < received.size(); ++i) chunks[order[i]] = received[i];

  DecodedFecBlock result;
  // Pieces are kParity + kFecChunk = 16 coded bytes; the last may be shorter, as the frame's last
  // chunk was.
  const std::size_t piece = TReedSolomon::kParity + kFecChunk;
  for (std::size_t start = 0; start < chunks.size(); start += piece) {
    std::vector<int> codeword = Symbols(std::string_view(chunks).substr(start, piece));
    const std::size_t pieceLength = codeword.size();
    rs.Reset();
    const int corrected = rs.Decode(codeword);
    std::string data;
    for (std::size_t i = TReedSolomon::kParity; i < pieceLength; ++i) data += static_cast<char>(codeword[i]);
    result.Frame += data;
    // The data symbols are kept even when Decode fails (negative), so Frame keeps its full length
    // and the FCS decides. Such a chunk adds nothing to ErrorTotal, and its status gets 0x80, e.g.
    // 0x88 for a full chunk.
    if (corrected >= 0) result.ErrorTotal += corrected;
    result.BlockInfo += static_cast<char>(data.size() | (corrected < 0 ? 0x80 : 0));
    result.BlockInfo += data;
  }
  return result;
}

void FecMemory::FecRemember(const std::string& blockInfo) {
  // A bounded queue: the 51st block pushes out the oldest.
  if (entries_.size() >= kEntries) entries_.pop_front();
  entries_.push_back(blockInfo);
}

std::optional<std::string> FecMemory::FecMemRecover(const std::string& blockInfo) const {
  std::optional<std::vector<Chunk>> chunks = Chunks(blockInfo);
  // The last four bytes identify a frame, so a shorter info cannot be compared.
  if (!chunks || blockInfo.size() < 4) return std::nullopt;
  const auto missing = [&] {
    return std::any_of(chunks->begin(), chunks->end(), [](const Chunk& c) { return c.Data.empty(); });
  };
  // Entries are tried oldest first. Gaps filled from one entry stay filled while later entries are
  // tried, so several earlier receptions can complete the frame together. It is returned as soon
  // as no chunk is empty.
  for (const std::string& entry : entries_) {
    // A match needs the same info length and the same last four info bytes.
    if (entry.size() != blockInfo.size() || entry.compare(entry.size() - 4, 4, blockInfo, blockInfo.size() - 4) != 0) {
      continue;
    }
    const std::optional<std::vector<Chunk>> earlier = Chunks(entry);
    if (!earlier || earlier->size() != chunks->size()) continue;
    for (std::size_t i = 0; i < chunks->size(); ++i) {
      if ((*chunks)[i].Data.empty() && !(*earlier)[i].Data.empty()) (*chunks)[i].Data = (*earlier)[i].Data;
    }
    if (!missing()) {
      std::string frame;
      for (const Chunk& c : *chunks) frame += c.Data;
      return frame;
    }
  }
  return std::nullopt;
}

}  // namespace tonegate
