/*
 * Unit tests for the channel receiver's AFSK path, its carrier detection and its bit clock. Each
 * test builds audio with the shared test helpers (HDLC bit streams, NRZI levels, AFSK tones,
 * modulated frames, added noise). It then feeds that audio through ReceiveAll, through a
 * ChannelReceiver one block at a time, or straight into one DemodulatorInstance. The checks
 * compare decoded frame text, per-variant labels, carrier-detect counters and the slicer's last
 * level. Every ChannelReceiver here gets ApplyFilters before its first ReceiveBuffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "dsp/afsk_demodulator.h"
#include "dsp/channel_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

using test::AfskSamples;
using test::HdlcBits;
using test::ModemSettings;
using test::NrziLevels;
using test::ReceiveAll;
using test::TestFrame;

// Drops the labels so the decoded text alone can be compared with the list of sent frames.
std::vector<std::string> Frames(const std::vector<ReceivedFrame>& received) {
  std::vector<std::string> frames;
  for (const ReceivedFrame& r : received) frames.push_back(r.Frame);
  return frames;
}

// One AFSK modem type with the baud rate and mark and space tones, in Hz, used to synthesise audio
// that matches it.
struct AfskType {
  int Type;
  double Baud, Mark, Space;
};

TEST(AfskReceiver, DecodesEveryAfskTypeAcrossBuffers) {
  // The explicit length of 12 keeps all three raw bytes after "stuffing ", so the payload holds
  // runs of set bits and the flag byte value that the HDLC layer must stuff and unstuff.
  const std::vector<std::string> sent{TestFrame("first frame of the test"),
                                      TestFrame(std::string("stuffing \xFF\xFF\x7E", 12)),
                                      TestFrame("third", "CQ,N0CALL-15,WIDE1-1")};
  for (const AfskType& t : {AfskType{0, 300, 1600, 1800}, AfskType{2, 600, 1475, 1925},
                            AfskType{1, 1200, 1200, 2200}, AfskType{3, 2400, 797.5, 2602.5}}) {
    const Settings settings = ModemSettings(t.Type);
    // The samples are generated at 11025 Hz with the type's own baud and tones, so each case tests
    // its demodulator against its nominal signal.
    const std::vector<float> samples =
        AfskSamples(NrziLevels(HdlcBits(sent, 30, 4)), 11025, t.Baud, t.Mark, t.Space);
    const std::vector<ReceivedFrame> received = ReceiveAll(settings, samples);
    // Indexing kModemTypes by the type number names the failing modem in the message.
    EXPECT_EQ(Frames(received), sent) << kModemTypes[static_cast<std::size_t>(t.Type)].Name;
    // The None variant of the main receiver decodes every clean frame.
    for (const ReceivedFrame& r : received) EXPECT_EQ(r.Label.substr(0, 1), "+") << r.Label;
  }
}

// Eight receiver pairs offset by RcvrShift hear the same clean frames, yet the expected list holds
// each frame once, so duplicate decodes must be dropped.
TEST(AfskReceiver, TheFanHandsEachFrameOnOnce) {
  Settings settings = ModemSettings(1);
  settings.Channel[1].NRRcvrPairs = 8;
  settings.Channel[1].RcvrShift = 30;
  settings.Channel[1].BitRecovery = 1;
  const std::vector<std::string> sent{TestFrame("heard by every receiver"), TestFrame("and again")};
  const std::vector<float> samples = AfskSamples(NrziLevels(HdlcBits(sent, 30, 4)), 11025, 1200, 1200, 2200);
  EXPECT_EQ(Frames(ReceiveAll(settings, samples)), sent);
}

TEST(AfskReceiver, WithoutAllVariantsTheFrameKeepsItsOwnLabel) {
  Settings settings = ModemSettings(1);
  settings.Channel[1].PreEmphasisAll = false;
  settings.Channel[1].PreEmphasisDB = 1;
  const std::string frame = TestFrame("six dB only");
  const std::vector<float> samples =
      AfskSamples(NrziLevels(HdlcBits({frame}, 30, 4)), 11025, 1200, 1200, 2200);
  // With PreEmphasisAll off only the one chosen variant runs, and the frame comes back with an
  // empty label.
  EXPECT_EQ(ReceiveAll(settings, samples), (std::vector<ReceivedFrame>{{frame, ""}}));
}

TEST(AfskReceiver, TheDeEmphasisVariantHearsAudioWhoseUpperToneIsLouder) {
  // A transmitter that raises its upper tone by 6 dB, heard through noise.
  Settings transmitter = ModemSettings(1);
  transmitter.Channel[1].HiToneRaise = 6;
  // 10^(-6/20) is about 0.501, the amplitude factor matching the 6 dB tilt in HiToneRaise.
  transmitter.Channel[1].HiToneGain = static_cast<float>(std::pow(10.0, -6 / 20.0));
  std::vector<std::vector<std::string>> transmissions;
  for (int i = 0; i < 20; ++i) transmissions.push_back({TestFrame("tilted frame " + std::to_string(i))});
  std::vector<float> samples = test::ModulatedSamples(transmitter, transmissions, 8000, 1000);
  test::AddNoise(samples, 2800, 5);

  // Each call builds a fresh receiver over the same noisy samples, so only the emphasis settings
  // differ between runs.
  const auto heard = [&](std::uint8_t all, std::uint8_t variant) {
    Settings receiver = ModemSettings(1);
    receiver.Channel[1].PreEmphasisAll = all;
    receiver.Channel[1].PreEmphasisDB = variant;
    return ReceiveAll(receiver, samples);
  };
  const std::size_t none = heard(0, 0).size();
  const std::size_t deEmphasis = heard(0, kDeEmphasisVariant).size();
  // Out of 20 transmissions, the de-emphasis variant must decode at least eight more frames than
  // the flat receiver.
  EXPECT_GE(deEmphasis, none + 8) << none;
  // With every variant the fourth character of the label is the de-emphasis variant's, and the
  // frames only it decoded are heard too.
  const std::vector<ReceivedFrame> all = heard(kAllWithDeEmphasis, 0);
  EXPECT_GE(all.size(), deEmphasis);
  int onlyDeEmphasis = 0;
  for (const ReceivedFrame& r : all) {
    // With every variant on, the label holds one character per variant, with '+' where that
    // variant decoded the frame; "---+" marks a frame that only the fourth variant heard.
    ASSERT_EQ(r.Label.size(), 4u) << r.Label;
    onlyDeEmphasis += r.Label == "---+";
  }
  EXPECT_GT(onlyDeEmphasis, 0);
}

// One instance run directly over a steady tone: the level it slices.
int SlicedLevel(double tone) {
  // The tone's phase carries over between the eight 512-sample blocks, so the demodulator sees one
  // steady tone with no jumps at block edges.
  const Settings settings = ModemSettings(1);
  ChannelFilters filters;
  BuildInterpolator(filters, settings, 1);
  BuildLowPassFilters(filters, settings, 1, settings.Channel[1].LPF);
  CarrierDetect dcd;
  AcceptedFrames accepted;
  ReceiveWorkspace work;
  ReceiveContext context{filters, settings.RXRate, MakeSyncTiming(settings), 32, {}, dcd, accepted, work};
  DemodulatorInstance instance;
  std::vector<float> x(512);
  double phase = 0;
  for (int block = 0; block < 8; ++block) {
    for (float& v : x) {
      phase += 2 * std::numbers::pi * tone / 11025;
      v = static_cast<float>(5000 * std::sin(phase));
    }
    AfskDemodulate(context, instance, 0, 0, x, 1700, true);
  }
  // The slicer's last decision after about 0.37 s of a single tone, which the test below ties to
  // the tone's pitch.
  return instance.Afsk.Slice.PreviousLevel;
}

TEST(AfskReceiver, TheLowToneIsLevelOneAndTheHighToneLevelZero) {
  // The 1200 Hz mark tone slices to 1, and the 2200 Hz space tone slices to 0.
  EXPECT_EQ(SlicedLevel(1200), 1);
  EXPECT_EQ(SlicedLevel(2200), 0);
}

// Copies block number index and pads with zeros past the end, so a final partial block and
// trailing silence can be fed as full blocks.
std::array<float, kReceiveBlockSamples> Block(const std::vector<float>& samples, std::size_t index) {
  std::array<float, kReceiveBlockSamples> block{};
  for (std::size_t j = 0; j < block.size(); ++j) {
    const std::size_t k = index * kReceiveBlockSamples + j;
    block[j] = k < samples.size() ? samples[k] : 0.0f;
  }
  return block;
}

TEST(CarrierDetect, FollowsTheMainReceiversNoneVariant) {
  Settings all = ModemSettings(1);
  // The two settings differ only in PreEmphasisAll, so matching carrier state shows that detection
  // does not depend on which variants run.
  Settings none = ModemSettings(1);
  none.Channel[1].PreEmphasisAll = false;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 2000);
  std::vector<float> samples =
      AfskSamples(NrziLevels(HdlcBits({TestFrame("x")}, 60, 4)), 11025, 1200, 1200, 2200);
  // The 20000 samples of noise-only tail ensure the channel should read free for a while after the
  // frame's busy stretch.
  samples.resize(samples.size() + 20000);
  for (float& v : samples) v += noise(random);

  ChannelReceiver a(all, 1), b(none, 1);
  for (ChannelReceiver* r : {&a, &b}) {
    r->ApplyFilters();
    r->ClearReceivers();
  }
  int busy = 0, free = 0;
  for (std::size_t i = 0; i * kReceiveBlockSamples < samples.size(); ++i) {
    a.ReceiveBuffer(Block(samples, i));
    b.ReceiveBuffer(Block(samples, i));
    // Position, count and the detected flag are compared after every block, not only at the end.
    EXPECT_EQ(a.Dcd().DcdPos, b.Dcd().DcdPos);
    EXPECT_EQ(a.Dcd().DcdCount, b.Dcd().DcdCount);
    EXPECT_EQ(a.CarrierDetected(), b.CarrierDetected());
    (a.CarrierDetected() ? busy : free)++;
  }
  EXPECT_GT(busy, 5);
  EXPECT_GT(free, 10);
}

TEST(CarrierDetect, AQuietChannelStaysFreeAndAWeakSignalBusy) {
  // Open-squelch noise and a sound card's hiss (about one step of the 16-bit samples): without a
  // carrier the channel reads busy in a tenth of the buffers at the threshold 32.
  std::mt19937 random(4);
  std::normal_distribution<float> noise(0, 3000);
  std::uniform_real_distribution<float> hiss(-1, 1);
  for (const bool loud : {true, false}) {
    const Settings settings = ModemSettings(1);
    ChannelReceiver receiver(settings, 1);
    receiver.ApplyFilters();
    int busy = 0;
    constexpr int kBuffers = 600;
    for (int i = 0; i < kBuffers; ++i) {
      std::array<float, kReceiveBlockSamples> block{};
      for (float& v : block) v = loud ? noise(random) : hiss(random);
      receiver.ReceiveBuffer(block);
      busy += receiver.CarrierDetected();
    }
    // Fewer than 600/50 = 12 busy blocks are allowed for both the loud noise and the quiet hiss.
    EXPECT_LT(busy, kBuffers / 50) << (loud ? "noise" : "hiss");
  }
  // A signal 5 dB above the noise in its band keeps the channel busy from its preamble on.
  const Settings settings = ModemSettings(1);
  std::vector<float> samples =
      AfskSamples(NrziLevels(HdlcBits({TestFrame("weak but there")}, 40, 4)), 11025, 1200, 1200, 2200, 2000);
  test::AddNoise(samples, 1800, 8);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  int busy = 0, buffers = 0;
  // Only whole blocks are fed here, so no zero padding can add quiet blocks at the end.
  for (std::size_t i = 0; (i + 1) * kReceiveBlockSamples <= samples.size(); ++i, ++buffers) {
    receiver.ReceiveBuffer(Block(samples, i));
    busy += receiver.CarrierDetected();
  }
  // The weak signal may read free in at most two blocks, which leaves room for the detector to
  // settle at the start.
  EXPECT_GE(busy, buffers - 2) << buffers;
}

TEST(CarrierDetect, SilenceIsAFreeChannel) {
  const Settings settings = ModemSettings(1);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  // Four blocks of pure zeros give the detector nothing to count.
  for (int i = 0; i < 4; ++i) receiver.ReceiveBuffer(std::array<float, kReceiveBlockSamples>{});
  EXPECT_FALSE(receiver.CarrierDetected());
}

TEST(ChannelReceiver, ClearingRestartsBitTimingAndFrameAssembly) {
  const Settings settings = ModemSettings(1);
  ChannelReceiver receiver(settings, 1);
  receiver.ApplyFilters();
  const std::string frame = TestFrame("cut in half by a new modem setting");
  const std::vector<float> samples =
      AfskSamples(NrziLevels(HdlcBits({frame}, 30, 4)), 11025, 1200, 1200, 2200);
  std::vector<std::string> frames;
  // The loop runs 2048 samples past the end of the signal, so a frame still finishing late would
  // have been handed on.
  for (std::size_t i = 0; i * kReceiveBlockSamples < samples.size() + 2048; ++i) {
    // Halfway through the frame the collectors start over: the frame is lost.
    if (i == 6) receiver.ClearReceivers();
    for (const ReceivedFrame& r : receiver.ReceiveBuffer(Block(samples, i))) frames.push_back(r.Frame);
  }
  EXPECT_TRUE(frames.empty());
}

TEST(BitClock, TheLookedUpCorrectionIsTheComputedOneAtEveryRateAndAfc) {
  // The table covers the usual bit lengths; every other length and peak is computed.
  for (const float rate : {8000.0f, 11025.0f, 22050.0f, 48000.0f}) {
    for (const float afc : {16.0f, 32.0f, 50.0f}) {
      Settings settings;
      settings.RXRate = rate;
      settings.AFC = afc;
      const SyncTiming timing = MakeSyncTiming(settings);
      // The usual bit length in sample positions, for example 11025/300 = 36. Looping positions to
      // usual+4 and peak to positions+2 goes past the table's edges into the computed path.
      const int usual = static_cast<int>(rate / 300);
      for (int positions = 0; positions <= usual + 4; ++positions) {
        for (int peak = 0; peak <= positions + 2; ++peak) {
          ASSERT_EQ(timing.Correction(positions, peak), BitEndCorrection(positions, peak, timing.Divisor))
              << rate << " Hz, AFC " << afc << ", " << positions << " positions, peak " << peak;
        }
      }
    }
  }
  // Late peaks pull the clock back, early ones forward, a peak mid-bit not at all.
  EXPECT_LT(BitEndCorrection(37, 30, 32), 0);
  EXPECT_GT(BitEndCorrection(37, 6, 32), 0);
  // With 37 positions, a peak at 18 (37/2 rounded down) sits mid-bit, so the clock gets no
  // correction.
  EXPECT_EQ(BitEndCorrection(37, 18, 32), 0);
}

}  // namespace
}  // namespace tonegate
