#include "dsp/hdlc_transmit.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "hdlc_signal.h"

namespace tonegate {
namespace {

using ListSource = test::FrameQueue;

std::string Bits(std::uint8_t byte) {
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += static_cast<char>('0' + ((byte >> i) & 1));
  return bits;
}

// The textbook stuffing: a 0 after every five consecutive ones of frame data.
std::string Stuffed(const std::string& frame) {
  std::string bits;
  int ones = 0;
  for (const char c : frame) {
    for (const char bit : Bits(static_cast<std::uint8_t>(c))) {
      bits += bit;
      ones = bit == '1' ? ones + 1 : 0;
      if (ones == 5) {
        bits += '0';
        ones = 0;
      }
    }
  }
  return bits;
}

// Runs the data phase to its end; returns the bits sent.
std::string Transmit(HdlcTransmitter& framing, TxFrameSource& source, const FrameWrapper& wrap = {}) {
  std::string bits;
  for (int guard = 0; guard < 100000; ++guard) {
    const HdlcTransmitter::Bit bit = framing.NextTxBit(1, source, wrap);
    bits += static_cast<char>('0' + bit.Value);
    if (bit.DataEnded) return bits;
  }
  ADD_FAILURE() << "the data phase never ended";
  return bits;
}

const std::string kFlagBits = Bits(0x7E);

TEST(HdlcTransmitTest, FramesBetweenSingleFlags) {
  HdlcTransmitter framing;
  ListSource source({"\x01\x02", "\xFF\x80"});
  EXPECT_EQ(Transmit(framing, source),
            kFlagBits + Stuffed("\x01\x02") + kFlagBits + Stuffed("\xFF\x80") + kFlagBits);
  EXPECT_EQ(source.Channels, (std::vector<int>{1, 1, 1}));

  ListSource empty;
  EXPECT_EQ(Transmit(framing, empty), kFlagBits);
}

TEST(HdlcTransmitTest, StuffingCountsAcrossBytesAndRestartsPerFrame) {
  HdlcTransmitter framing;
  // 0xF8 ends in five ones: the stuffed 0 comes before the next byte's first bit.
  ListSource endOfByte({"\xF8\x01"});
  EXPECT_EQ(Transmit(framing, endOfByte), kFlagBits + "00011111" + "0" + "10000000" + kFlagBits);
  // Three ones ending one byte and two starting the next make five.
  ListSource across({"\xE0\x03"});
  EXPECT_EQ(Transmit(framing, across), kFlagBits + "00000111" + "11" + "0" + "000000" + kFlagBits);
  // Four ones at the end of one frame do not count towards the next.
  ListSource twoFrames({"\xF0", "\x01"});
  EXPECT_EQ(Transmit(framing, twoFrames), kFlagBits + "00001111" + kFlagBits + "10000000" + kFlagBits);
  // A frame ending in five ones gets its stuffed 0 before the closing flag.
  ListSource lastByte({"\x1F"});
  EXPECT_EQ(Transmit(framing, lastByte), kFlagBits + "11111" + "0" + "000" + kFlagBits);
}

TEST(HdlcTransmitTest, RandomFramesMatchTheTextbookStuffing) {
  std::mt19937 random(5);
  HdlcTransmitter framing;
  for (int round = 0; round < 100; ++round) {
    std::deque<std::string> frames;
    std::string expected = kFlagBits;
    for (int f = 0; f < 1 + round % 3; ++f) {
      std::string frame;
      for (int i = 0; i < 1 + static_cast<int>(random() % 40); ++i)
        frame += static_cast<char>(random() % 4 == 0 ? 0xFF : random());
      frames.push_back(frame);
      expected += Stuffed(frame) + kFlagBits;
    }
    ListSource source(frames);
    ASSERT_EQ(Transmit(framing, source), expected);
  }
}

TEST(HdlcTransmitTest, AFrameIsDoneOnceTheFlagAfterItHasGoneOut) {
  for (const bool wrapped : {false, true}) {
    HdlcTransmitter framing;
    ListSource source({"\x01\x02", "\xFF\x80"});
    const FrameWrapper same = [](const std::string& frame) -> std::optional<std::string> { return frame; };
    const auto sent = [&](const std::string& frame) {
      return wrapped ? Bits(frame[0]) + Bits(frame[1]) : Stuffed(frame);
    };
    const std::size_t first = (kFlagBits + sent("\x01\x02") + kFlagBits).size();
    const std::size_t second = first + (sent("\xFF\x80") + kFlagBits).size();
    std::vector<std::size_t> done;
    for (std::size_t bits = 1; bits <= second; ++bits) {
      framing.NextTxBit(1, source, wrapped ? same : FrameWrapper{});
      if (source.Done > static_cast<int>(done.size())) done.push_back(bits);
    }
    EXPECT_EQ(done, (std::vector<std::size_t>{first, second})) << wrapped;
  }
}

// Blocks (the FEC mode's, FX.25 codewords) go unstuffed; a frame the wrapper leaves alone is
// stuffed as usual, in the same transmission.
TEST(HdlcTransmitTest, WrappedFramesGoUnstuffed) {
  HdlcTransmitter framing;
  ListSource source({"frame", "\xFF plain"});
  const FrameWrapper wrap = [](const std::string& frame) -> std::optional<std::string> {
    if (frame != "frame") return std::nullopt;
    return "\xFF\xFF" + frame.substr(0, 1);
  };
  EXPECT_EQ(Transmit(framing, source, wrap),
            kFlagBits + "11111111" + "11111111" + Bits('f') + kFlagBits + Stuffed("\xFF plain") + kFlagBits);
}

}  // namespace
}  // namespace tonegate
