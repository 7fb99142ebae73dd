// FX.25: choosing the code, the codeword on the air, correcting it, and the hand-off of what the
// receivers find beside the plain decoders.

#include "dsp/fx25.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ax25/frame_codec.h"
#include "dsp/fx25_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

std::string Hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

TEST(Fx25, TheSmallestCodeThatHoldsTheDataPart) {
  struct Case {
    std::size_t Check, DataBytes;
    int Tag;  // 0: none
  };
  for (const Case c : {Case{16, 32, 4}, Case{16, 33, 3}, Case{16, 64, 3}, Case{16, 128, 2}, Case{16, 239, 1},
                       Case{16, 240, 0}, Case{32, 32, 8}, Case{32, 64, 7}, Case{32, 128, 6}, Case{32, 223, 5},
                       Case{32, 224, 0}, Case{64, 1, 11}, Case{64, 64, 11}, Case{64, 128, 10},
                       Case{64, 191, 9}, Case{64, 192, 0}, Case{8, 20, 0}}) {
    const Fx25Code* code = PickFx25Code(c.Check, c.DataBytes);
    EXPECT_EQ(code == nullptr ? 0 : code->Tag, c.Tag) << c.Check << " " << c.DataBytes;
  }
}

// The codeword Dire Wolf 1.6 sends for this frame with 16 check bytes: tag byte order, the flags
// and their bit-wise continuation, stuffing, the field and the zeros between data and check bytes
// all show here.
TEST(Fx25, TheCodewordOfAKnownFrame) {
  Fx25Codec codec;
  // N0CALL>APRS:Hi with the address bits that sender sets.
  const std::string frame = WithFcs("\x82\xA0\xA4\xA6\x40\x40\xE0\x9C\x60\x86\x82\x98\x98\xE1\x03\xF0Hi");
  const std::optional<std::string> block = codec.Wrap(frame, 16);
  ASSERT_TRUE(block);
  EXPECT_EQ(Hex(block->substr(0, 8)), "EE 60 96 36 B4 6E 05 8F");
  EXPECT_EQ(
      Hex(block->substr(8, 32)),
      "7E 82 A0 A4 A6 40 40 E0 9C 60 86 82 98 98 E1 03 E0 91 D2 78 BC FC FC FC FC FC FC FC FC FC FC FC");
  EXPECT_EQ(Hex(block->substr(40)), "FE 68 26 58 88 29 36 CE 0C 17 45 26 CF C7 C4 FD");
}

TEST(Fx25, TooLongForEveryCodeGoesPlain) {
  Fx25Codec codec;
  const std::string longest = test::TestFrame(std::string(215, 'x'));
  const std::string tooLong = test::TestFrame(std::string(235, 'x'));
  EXPECT_TRUE(codec.Wrap(longest, 16));
  EXPECT_FALSE(codec.Wrap(tooLong, 16));
  EXPECT_FALSE(codec.Wrap(longest, 64));
}

TEST(Fx25, TagsAreRecognisedWithUpToEightWrongBits) {
  for (const Fx25Code& code : kFx25Codes) {
    std::uint64_t bits = code.Value;
    for (int wrong = 0; wrong <= 9; ++wrong) {
      const Fx25Code* found = MatchFx25Tag(bits);
      if (wrong <= kFx25TagTolerance) {
        ASSERT_NE(found, nullptr) << code.Tag << ", " << wrong << " wrong";
        EXPECT_EQ(found->Tag, code.Tag);
      } else {
        EXPECT_EQ(found, nullptr) << code.Tag;
      }
      bits ^= std::uint64_t{1} << ((7 * wrong + code.Tag) % 64);  // a bit not flipped before
    }
  }
  // The tag no code has, and an idle line of flags.
  EXPECT_EQ(MatchFx25Tag(0x566ED2717946107E), nullptr);
  EXPECT_EQ(MatchFx25Tag(0x7E7E7E7E7E7E7E7E), nullptr);
}

// Up to half the check bytes wrong, anywhere in the block, are corrected; one more is refused
// (or the frame's FCS refuses what the code made of it).
TEST(Fx25, CorrectsHalfTheCheckBytes) {
  Fx25Codec codec;
  std::mt19937 random(3);
  for (const std::size_t check : {16, 32, 64}) {
    const std::string frame = test::TestFrame("corrected with " + std::to_string(check) + " check bytes");
    const std::string wrapped = codec.Wrap(frame, check).value();
    std::uint64_t tag = 0;  // sent lowest byte first
    for (std::size_t i = 0; i < 8; ++i)
      tag |= std::uint64_t{static_cast<std::uint8_t>(wrapped[i])} << (8 * i);
    const Fx25Code* code = MatchFx25Tag(tag);
    ASSERT_NE(code, nullptr);
    const std::vector<std::uint8_t> sent(wrapped.begin() + 8, wrapped.end());
    for (int round = 0; round < 20; ++round) {
      for (const std::size_t errors : {std::size_t{0}, check / 2, check / 2 + 1}) {
        std::vector<std::uint8_t> received = sent;
        std::set<std::size_t> at;
        while (at.size() < errors) at.insert(random() % received.size());
        for (const std::size_t i : at) received[i] ^= static_cast<std::uint8_t>(1 + random() % 255);
        const std::optional<Fx25Codec::Unwrapped> result = codec.Unwrap(*code, received, 17);
        if (errors <= check / 2) {
          ASSERT_TRUE(result) << check << ", " << errors;
          EXPECT_EQ(result->Frame, frame);
          EXPECT_EQ(result->Corrected, static_cast<int>(errors));
        } else {
          EXPECT_FALSE(result) << check << ", " << errors;
        }
      }
    }
  }
}

// The bits of a transmission as the receivers see them after NRZI decoding: flags, the blocks
// (or plain frames) each after a flag, flags.
std::vector<int> Bits(const std::vector<std::string>& blocks) {
  std::vector<int> bits;
  const auto byte = [&](std::uint8_t value) {
    for (int i = 0; i < 8; ++i) bits.push_back((value >> i) & 1);
  };
  for (int i = 0; i < 8; ++i) byte(0x7E);
  for (const std::string& block : blocks) {
    for (const char c : block) byte(static_cast<std::uint8_t>(c));
    byte(0x7E);
  }
  for (int i = 0; i < 4; ++i) byte(0x7E);
  return bits;
}

TEST(Fx25, CollectedBlocksAreHandedOnOnceAndOnlyWhenNew) {
  Fx25Codec codec;
  const std::string first = test::TestFrame("first");
  const std::string second = test::TestFrame("second");
  std::vector<int> bits = Bits({codec.Wrap(first, 16).value(), codec.Wrap(second, 32).value()});
  bits[200] ^= 1;  // in the first block's data part, the second byte of the frame or so

  Fx25Frames frames;
  Fx25Collector collector;
  std::vector<ReceivedFrame> handedOn;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    collector.Push(bits[i], frames, 17);
    // The plain decoders find the second frame before its block ends.
    std::vector<ReceivedFrame> plain;
    if (i == 799) plain.push_back({second, "+"});
    if (i % 100 == 99) {
      for (ReceivedFrame& f : frames.FinishBuffer(std::move(plain))) handedOn.push_back(std::move(f));
    }
  }
  for (ReceivedFrame& f : frames.FinishBuffer({})) handedOn.push_back(std::move(f));
  EXPECT_EQ(handedOn, (std::vector<ReceivedFrame>{{first, "FX.25 Err: 1"}, {second, "+"}}));

  // The same frame heard again later, from a new transmission, is handed on again.
  for (const int bit : Bits({codec.Wrap(second, 32).value()})) collector.Push(bit, frames, 17);
  EXPECT_EQ(frames.FinishBuffer({}), (std::vector<ReceivedFrame>{{second, "FX.25 Err: 0"}}));
}

// Through a channel's modulator and receivers, under noise that costs most plain AX.25 frames:
// with FX.25 every frame arrives once, most of them labelled with the bytes corrected.
TEST(Fx25, ReceiversCorrectWhatNoiseSpoils) {
  std::vector<std::vector<std::string>> transmissions;
  std::set<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    transmissions.push_back({test::TestFrame("frame number " + std::to_string(i) + " of the noisy test")});
    sent.insert(transmissions.back()[0]);
  }
  for (const int modemType : {1, 4, 12}) {  // AFSK 1200, BPSK 1200, G3RUH 9600
    Settings settings = test::ModemSettings(modemType);
    const auto receive = [&](int check) {
      settings.Channel[1].FX25 = static_cast<std::uint8_t>(check);
      std::vector<float> samples = test::ModulatedSamples(settings, transmissions);
      test::AddNoise(samples, 5000, 5);
      return test::ReceiveAll(settings, samples);
    };
    EXPECT_LT(receive(0).size(), sent.size() / 2) << modemType;
    const std::vector<ReceivedFrame> frames = receive(32);
    std::multiset<std::string> received;
    int corrected = 0;
    for (const ReceivedFrame& frame : frames) {
      received.insert(frame.Frame);
      if (frame.Label.starts_with("FX.25 Err: ") && frame.Label != "FX.25 Err: 0") ++corrected;
    }
    EXPECT_EQ(received, std::multiset<std::string>(sent.begin(), sent.end())) << modemType;
    EXPECT_GT(corrected, 10) << modemType;
  }
}

}  // namespace
}  // namespace tonegate
