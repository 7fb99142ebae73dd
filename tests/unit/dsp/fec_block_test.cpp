/*
 * Checks the FEC block format end to end. BuildFecBlock emits a 14-byte header: the 0x7E 0x7E
 * sync, a length, an FCS sent high byte first, and eight Reed-Solomon parity bytes over those six.
 * The frame follows, cut into chunks of up to 8 bytes, each coded with 8 parity bytes, interleaved
 * over 16 columns and whitened. DecodeFecBlock and FecHeaderLength reverse this. BlockInfo gives
 * each chunk a length byte, with 0x80 marking a failed chunk, and feeds FecMemory, which keeps 50
 * entries.
 */
#include "dsp/fec_block.h"

#include <gtest/gtest.h>

#include <array>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

std::string Frame(std::size_t length) {
  std::string frame;
  for (std::size_t i = 0; i < length; ++i) frame += static_cast<char>('a' + i % 26);
  return frame;
}

// Bytes as Reed-Solomon symbols 0..255.
std::vector<int> Symbols(const std::string& bytes) {
  std::vector<int> symbols;
  for (const char c : bytes) symbols.push_back(static_cast<std::uint8_t>(c));
  return symbols;
}

std::array<std::uint8_t, kFecHeaderLength> Header(const std::string& block) {
  std::array<std::uint8_t, kFecHeaderLength> header{};
  for (std::size_t i = 0; i < kFecHeaderLength; ++i) header[i] = static_cast<std::uint8_t>(block[i]);
  return header;
}

TEST(FecBlockTest, LayoutOfATwentyByteFrame) {
  TReedSolomon rs;
  const std::string frame = Frame(20);
  const std::string block = BuildFecBlock(frame, rs);
  ASSERT_EQ(block.size(), 58u);  // chunks of 8, 8, 4 coded as 16, 16, 12: L = 44
  // 0x2C is the coded length 44, not the frame length 20.
  EXPECT_EQ(block.substr(0, 4), std::string("\x7E\x7E\x00\x2C", 4));
  const std::uint16_t fcs = FrameFcs(block.substr(0, 4), 4);
  EXPECT_EQ(static_cast<std::uint8_t>(block[4]), fcs >> 8);
  EXPECT_EQ(static_cast<std::uint8_t>(block[5]), fcs & 0xFF);

  // The coded chunks, parity first, interleaved column by column over 16 columns.
  std::string coded;
  for (std::size_t start = 0; start < 20; start += 8) {
    const std::string chunk = frame.substr(start, 8);
    // Reset before each chunk, because each chunk is coded on its own.
    rs.Reset();
    const std::vector<int> codeword = rs.Encode(Symbols(chunk));
    for (std::size_t i = 0; i < 8 + chunk.size(); ++i) coded += static_cast<char>(codeword[i]);
  }
  // Whiten is its own inverse here: applied to the transmitted bytes, it gives back the
  // interleaved coded bytes.
  const std::string onAir = Whiten(block.substr(14));
  // Rows of 16 hold coded bytes 0..15, 16..31 and 32..43, so columns 0 to 11 give three bytes each
  // and columns 12 to 15 give only two.
  const std::size_t expectedOrder[] = {0, 16, 32, 1, 17, 33, 2, 18, 34, 3, 19, 35, 4, 20, 36, 5, 21, 37};
  for (std::size_t i = 0; i < std::size(expectedOrder); ++i)
    EXPECT_EQ(onAir[i], coded[expectedOrder[i]]) << i;
  EXPECT_EQ(onAir.back(), coded[31]);  // column 16 holds bytes 16 and 32 (1-based)
}

TEST(FecBlockTest, InterleaveOrderOfTwentyBytes) {
  std::string coded;
  for (char c = 1; c <= 20; ++c) coded += c;
  // The second row holds only bytes 17..20, so just the first four columns pair two bytes; bytes
  // 5..16 then follow one per column.
  EXPECT_EQ(FecInterleave(coded),
            std::string("\x01\x11\x02\x12\x03\x13\x04\x14\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"));
}

TEST(FecBlockTest, RoundTrip) {
  TReedSolomon rs;
  const std::string block = BuildFecBlock(Frame(20), rs);
  const DecodedFecBlock decoded = DecodeFecBlock(block.substr(14), rs);
  EXPECT_EQ(decoded.Frame, Frame(20));
  EXPECT_EQ(decoded.ErrorTotal, 0);
  // BlockInfo puts each chunk's length byte before its data; no chunk failed, so none carries
  // 0x80.
  EXPECT_EQ(decoded.BlockInfo, std::string("\x08") + Frame(20).substr(0, 8) + "\x08" +
                                   Frame(20).substr(8, 8) + "\x04" + Frame(20).substr(16));
}

TEST(FecBlockTest, HeaderIsFoundDirectlyOrRepaired) {
  TReedSolomon rs;
  const std::string block = BuildFecBlock(Frame(100), rs);  // L = 100 + 8 * 13 = 204
  auto header = Header(block);
  EXPECT_EQ(FecHeaderLength(header, rs), 204);

  auto sync = header;
  sync[0] ^= 0x05;  // two bit errors in each sync byte
  sync[1] ^= 0x30;
  EXPECT_EQ(FecHeaderLength(sync, rs), 204);

  auto length = header;
  length[2] ^= 0x01;
  length[3] ^= 0xFF;
  // Three damaged bytes, two of them in the length and one in the parity, are still repaired.
  length[9] ^= 0x10;
  EXPECT_EQ(FecHeaderLength(length, rs), 204);

  auto ruined = header;
  // With five damaged bytes the header cannot be recovered, so no length is returned.
  for (const std::size_t i : {0u, 2u, 3u, 5u, 7u}) ruined[i] ^= 0x5A;
  EXPECT_EQ(FecHeaderLength(ruined, rs), std::nullopt);

  std::array<std::uint8_t, kFecHeaderLength> noise{};
  noise.fill(0x33);
  EXPECT_EQ(FecHeaderLength(noise, rs), std::nullopt);
}

TEST(FecBlockTest, LengthIsMaskedToTenBitsAndZeroMeansNoBlock) {
  TReedSolomon rs;
  // 0x400 and 0x42C differ from 0 and 0x2C only above the low ten bits.
  for (const std::uint16_t announced : {0, 0x400, 0x42C}) {
    std::string header{'\x7E', '\x7E', static_cast<char>(announced >> 8),
                       static_cast<char>(announced & 0xFF)};
    const std::uint16_t fcs = FrameFcs(header, 4);
    header += static_cast<char>(fcs >> 8);
    header += static_cast<char>(fcs & 0xFF);
    rs.Reset();
    const std::vector<int> codeword = rs.Encode(Symbols(header));
    for (int i = 0; i < 8; ++i) header += static_cast<char>(codeword[static_cast<std::size_t>(i)]);
    // Both 0 and 0x400 come back as a present length of 0, not as nullopt.
    EXPECT_EQ(FecHeaderLength(Header(header), rs), announced & 0x3FF);
  }
}

TEST(FecBlockTest, DamagedChunksAreCorrectedOrMarked) {
  TReedSolomon rs;
  const std::string frame = Frame(24);
  std::string coded = BuildFecBlock(frame, rs).substr(14);  // three chunks of 16 coded bytes
  // Coded byte 16 c + r goes on the air at position 3 c + r. Damage three bytes of chunk 1
  // (corrected) and five data bytes of chunk 2, coded bytes 24..28 (uncorrectable).
  for (const std::size_t i : {0u, 3u, 6u}) coded[i] ^= 0x11;
  // Positions 0, 3 and 6 are row 0 of columns 0 to 2, which are parity bytes 0..2 of chunk 1.
  // Position 25 = 3 × 8 + 1 is row 1, column 8, which is coded byte 24, and so on up to 37 for
  // byte 28.
  for (const std::size_t i : {25u, 28u, 31u, 34u, 37u}) coded[i] ^= 0x22;
  const DecodedFecBlock decoded = DecodeFecBlock(coded, rs);
  // Only corrected errors are counted; the failed chunk adds nothing.
  EXPECT_EQ(decoded.ErrorTotal, 3);
  EXPECT_EQ(decoded.Frame.substr(0, 8), frame.substr(0, 8));
  EXPECT_NE(decoded.Frame.substr(8, 8), frame.substr(8, 8));
  EXPECT_EQ(static_cast<std::uint8_t>(decoded.BlockInfo[0]), 8);
  // Index 9 is the second chunk's length byte (1 + 8): a length of 8 with the failure flag 0x80.
  EXPECT_EQ(static_cast<std::uint8_t>(decoded.BlockInfo[9]), 0x88);
}

std::string Info(const std::vector<std::pair<std::string, bool>>& chunks) {
  std::string info;
  // The chunk length goes in the low bits, with 0x80 set when the chunk failed.
  for (const auto& [data, failed] : chunks)
    info += static_cast<char>(data.size() | (failed ? 0x80 : 0)) + data;
  return info;
}

TEST(FecBlockTest, MemoryRebuildsAFrameFromTwoDamagedReceptions) {
  FecMemory memory;
  const std::string first = Info({{"AAAAAAAA", true}, {"BBBBBBBB", false}, {"CCCC", false}});
  const std::string second = Info({{"AAAAAAAA", false}, {"XXXXXXXX", true}, {"CCCC", false}});
  EXPECT_EQ(memory.FecMemRecover(first), std::nullopt);  // nothing remembered yet
  memory.FecRemember(first);
  // The first reception's failed first chunk and the second reception's failed middle chunk are
  // each good in the other reception.
  EXPECT_EQ(memory.FecMemRecover(second), "AAAAAAAABBBBBBBBCCCC");

  // A different frame (other tail) does not qualify.
  const std::string other = Info({{"AAAAAAAA", false}, {"XXXXXXXX", true}, {"CCCD", false}});
  // A single differing byte in a good chunk is enough to reject the remembered entry.
  EXPECT_EQ(memory.FecMemRecover(other), std::nullopt);
}

TEST(FecBlockTest, MemoryKeepsTheLastFiftyBlocks) {
  FecMemory memory;
  const std::string useful = Info({{"11111111", false}, {"22222222", false}, {"ZZZZ", false}});
  memory.FecRemember(useful);
  for (int i = 0; i < 49; ++i) memory.FecRemember(Info({{"........", false}, {std::to_string(i), false}}));
  EXPECT_EQ(memory.Size(), 50u);
  const std::string damaged = Info({{"11111111", true}, {"22222222", false}, {"ZZZZ", false}});
  EXPECT_EQ(memory.FecMemRecover(damaged), "1111111122222222ZZZZ");
  // A 51st entry pushes out the oldest one, which is the useful entry.
  memory.FecRemember(Info({{"51st", false}}));
  EXPECT_EQ(memory.Size(), 50u);
  EXPECT_EQ(memory.FecMemRecover(damaged), std::nullopt);  // the oldest entry went
}

}  // namespace
}  // namespace tonegate
