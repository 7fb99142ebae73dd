// The 9600-baud modem: its scrambler, bit recovery through the descrambler, and its receiver on
// what real radios do to the signal (polarity, DC, a clock off by a few thousandths).

#include "dsp/g3ruh.h"

#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "dsp/bit_recovery.h"
#include "dsp/hdlc_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

constexpr int kG3ruhType = 12;

std::vector<int> RandomBits(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> bits(n);
  for (int& b : bits) b = static_cast<int>(random() & 1);
  return bits;
}

// A scrambler and a descrambler that start from the given histories.
G3ruhScrambler ScramblerFrom(const std::vector<int>& history) {
  G3ruhScrambler s;
  for (const int b : history) s.Next(b);
  return s;
}
G3ruhDescrambler DescramblerFrom(const std::vector<int>& history) {
  G3ruhDescrambler d;
  for (const int b : history) d.Next(b);
  return d;
}

TEST(G3ruhScrambler, DescramblerRecoversTheLevelsWhateverTheStartsAndThePolarity) {
  const std::vector<int> data = RandomBits(500, 1);
  for (unsigned seed = 2; seed < 6; ++seed) {
    G3ruhScrambler scrambler = ScramblerFrom(RandomBits(17, seed));
    std::vector<int> line;
    for (const int b : data) line.push_back(scrambler.Next(b));
    // Scrambling is not the identity: the line differs from the data.
    EXPECT_NE(line, data);
    for (const int invert : {0, 1}) {
      G3ruhDescrambler descrambler = DescramblerFrom(RandomBits(17, seed + 10));
      std::vector<int> out;
      for (const int b : line) out.push_back(descrambler.Next(b ^ invert));
      // Right from bit 17 on; an inverted line gives inverted levels, which NRZI ignores.
      for (std::size_t t = 17; t < data.size(); ++t) ASSERT_EQ(out[t], data[t] ^ invert) << t;
    }
  }
}

TEST(G3ruhScrambler, OneWrongBitOnTheLineSpoilsThreeLevels) {
  const std::vector<int> data = RandomBits(300, 7);
  G3ruhScrambler scrambler;
  std::vector<int> line;
  for (const int b : data) line.push_back(scrambler.Next(b));
  line[100] ^= 1;
  G3ruhDescrambler descrambler;
  std::vector<std::size_t> wrong;
  for (std::size_t t = 0; t < line.size(); ++t) {
    if (descrambler.Next(line[t]) != data[t]) wrong.push_back(t);
  }
  EXPECT_EQ(wrong, (std::vector<std::size_t>{100, 112, 117}));
}

// "SINGLE" on descrambled levels: a doubtful bit on the line is inverted with the two levels it
// spoils; the plain single-level inversion cannot repair it.
TEST(G3ruhRecovery, SingleInvertsWhatOneLineBitSpoils) {
  const std::string frame = test::TestFrame("recover me through the descrambler");
  // The levels between the opening and the closing flag, as the collector keeps them.
  const std::vector<int> bits = test::HdlcBits({frame}, 1, 1);
  const std::vector<int> levels = test::NrziLevels(bits);
  G3ruhScrambler scrambler;
  std::vector<int> line;
  for (const int level : levels) line.push_back(scrambler.Next(level));

  for (const std::size_t wrongAt : {20, 100, 200}) {
    std::vector<int> received = line;
    received[8 + wrongAt] ^= 1;
    G3ruhDescrambler descrambler;
    BitString collected, alternative;
    int start = 0;
    // The collector keeps what follows the opening flag, up to the last level of the closing one.
    for (std::size_t t = 0; t + 1 < received.size(); ++t) {
      const int level = descrambler.Next(received[t]);
      if (t == 7) start = level;
      if (t < 8) continue;
      collected.PushBack(level != 0);
      alternative.PushBack((level != 0) != (t == 8 + wrongAt));
    }
    const std::size_t n = collected.Size() - kClosingFlagLevels;
    const std::size_t minLength = 17;
    EXPECT_EQ(SingleRecover(collected, alternative, n, start, minLength, kDescramblerSpread), frame)
        << wrongAt;
    EXPECT_EQ(SingleRecover(collected, alternative, n, start, minLength), std::nullopt) << wrongAt;
  }
}

std::vector<std::string> Frames(int count) {
  std::vector<std::string> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back(test::TestFrame("nine six hundred " + std::to_string(i) + std::string(i * 7 % 90, '#'),
                                     i % 2 ? "APRS,N0CALL-7" : "CQ,N1TEST-15,WIDE1-1,WIDE2-2"));
  }
  return frames;
}

std::vector<std::string> Received(const Settings& settings, const std::vector<float>& samples) {
  std::vector<std::string> frames;
  for (const ReceivedFrame& r : test::ReceiveAll(settings, samples)) frames.push_back(r.Frame);
  return frames;
}

// Through a radio the signal may arrive inverted, on a DC level, with noise, and sent by a
// transmitter whose sample clock is a few thousandths off ours: every frame still comes back once.
TEST(G3ruhReceiver, InvertedOffsetAndClockErrors) {
  const std::vector<std::string> sent = Frames(8);
  const Settings settings = test::ModemSettings(kG3ruhType);
  struct Case {
    double Ppm;
    float Gain;
    float Dc;
  };
  for (const Case c : {Case{0, 1, 0}, Case{-5000, -1, 3000}, Case{5000, 0.3f, -2000}, Case{3000, -2, 0}}) {
    Settings transmitter = settings;
    transmitter.TXRate = static_cast<float>(48000 * (1 + c.Ppm * 1e-6));
    std::vector<float> samples = test::ModulatedSamples(
        transmitter, {{sent[0], sent[1]}, {sent[2]}, {sent[3], sent[4], sent[5]}, {sent[6], sent[7]}});
    for (float& s : samples) s = c.Gain * s + c.Dc;
    test::AddNoise(samples, 300 * std::abs(c.Gain), 5);
    EXPECT_EQ(Received(settings, samples), sent) << c.Ppm << " ppm, gain " << c.Gain << ", DC " << c.Dc;
  }
}

}  // namespace
}  // namespace tonegate
