/*
 * Checks TReedSolomon's encoder and decoder. The default code has 255 symbols, with eight parity
 * symbols placed before the message and shorter messages padded with zeros at the end. Random and
 * fixed messages are encoded, a known number of symbols is corrupted, and Decode must restore the
 * codeword and return how many symbols it fixed. When it cannot, it must return -1 and leave its
 * input untouched. Every Encode and Decode here is preceded by Reset.
 */
#include "dsp/reed_solomon.h"

#include <gtest/gtest.h>

#include <random>

namespace tonegate {
namespace {

// Symbols are bytes from 0 to 255, drawn from the caller's generator, so each test's sequence is
// fixed by its seed.
std::vector<int> RandomMessage(std::mt19937& random, int length) {
  std::vector<int> message(static_cast<std::size_t>(length));
  for (int& symbol : message) symbol = static_cast<int>(random() % 256);
  return message;
}

TEST(ReedSolomonTest, CodewordsAreParityFirstAndSystematic) {
  TReedSolomon rs;
  EXPECT_EQ(rs.Length(), 255);
  std::mt19937 random(1);
  const std::vector<int> message = RandomMessage(random, 8);
  rs.Reset();
  std::vector<int> codeword = rs.Encode(message);
  ASSERT_EQ(codeword.size(), 255u);
  // With an 8-symbol message, positions 0 to 7 hold parity, 8 to 15 the message unchanged, and 16
  // to 254 stay zero.
  for (std::size_t j = 0; j < message.size(); ++j) EXPECT_EQ(codeword[8 + j], message[j]);
  for (std::size_t j = 8 + message.size(); j < 255; ++j) EXPECT_EQ(codeword[j], 0);
  rs.Reset();
  EXPECT_EQ(rs.Decode(codeword), 0);
}

TEST(ReedSolomonTest, CorrectsUpToFourErrorsAndRefusesFive) {
  TReedSolomon rs;
  std::mt19937 random(2);
  for (int round = 0; round < 200; ++round) {
    const int length = 1 + round % 8;  // the shortened use of the FEC mode, and some full ones
    const std::vector<int> message = RandomMessage(random, round % 20 == 0 ? 247 : length);
    rs.Reset();
    const std::vector<int> sent = rs.Encode(message);
    // Errors go only where the shortened codeword has content: 8 parity symbols plus the message,
    // or all 255 in the rounds with a 247-symbol message (every twentieth).
    const int span = round % 20 == 0 ? 255 : 8 + length;
    for (int errors = 0; errors <= 5; ++errors) {
      std::vector<int> received = sent;
      std::vector<int> positions;
      while (static_cast<int>(positions.size()) < errors) {
        const int p = static_cast<int>(random() % static_cast<unsigned>(span));
        if (std::find(positions.begin(), positions.end(), p) != positions.end()) continue;
        positions.push_back(p);
        // XOR with a value from 1 to 255 is never zero, so each chosen position really changes.
        received[static_cast<std::size_t>(p)] ^= 1 + static_cast<int>(random() % 255);
      }
      std::vector<int> copy = received;
      rs.Reset();
      const int result = rs.Decode(received);
      if (errors <= 4) {
        ASSERT_EQ(result, errors) << "round " << round;
        ASSERT_EQ(received, sent);
      } else {
        // Five errors are beyond the code; a rare miscorrection into another codeword is
        // possible in principle, but then the result says so by count.
        if (result < 0) {
          EXPECT_EQ(received, copy);
        }
      }
    }
  }
}

TEST(ReedSolomonTest, KnownAnswersOfTheFecUse) {
  TReedSolomon rs;
  const std::vector<int> chunk{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
  rs.Reset();
  const std::vector<int> sent = rs.Encode(chunk);
  std::vector<int> three = sent;
  three[0] ^= 0x55;
  three[9] ^= 0x01;
  three[15] ^= 0xFF;
  rs.Reset();
  EXPECT_EQ(rs.Decode(three), 3);
  EXPECT_EQ(three, sent);

  std::vector<int> five = sent;
  for (const int p : {1, 3, 8, 10, 14}) five[static_cast<std::size_t>(p)] ^= 0x80;
  const std::vector<int> before = five;
  rs.Reset();
  EXPECT_EQ(rs.Decode(five), -1);
  EXPECT_EQ(five, before);
}

TEST(ReedSolomonTest, OtherSymbolSizes) {
  // With 15-symbol codewords, 7 message symbols leave 8 parity symbols, and the two errors below
  // are corrected.
  TReedSolomon rs(4);  // RS(15, 7)
  EXPECT_EQ(rs.Length(), 15);
  const std::vector<int> message{1, 2, 3, 4, 5, 6, 7};
  rs.Reset();
  const std::vector<int> sent = rs.Encode(message);
  std::vector<int> received = sent;
  received[2] ^= 9;
  received[12] ^= 3;
  rs.Reset();
  EXPECT_EQ(rs.Decode(received), 2);
  EXPECT_EQ(received, sent);
  EXPECT_THROW(TReedSolomon(17), std::invalid_argument);
}

}  // namespace
}  // namespace tonegate
