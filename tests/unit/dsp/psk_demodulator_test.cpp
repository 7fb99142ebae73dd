#include "dsp/psk_demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/channel_receiver.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct QpskCase {
  float Delta;
  QpskLevels Levels;
};

TEST(PskDecision, QpskPhaseStepsGiveTheirLevelPairs) {
  for (const QpskCase& t : {QpskCase{0, {0, 0}}, QpskCase{kPi / 2, {0, 1}}, QpskCase{-kPi / 2, {1, 1}},
                            QpskCase{kPi / 4, {0, 1}}, QpskCase{-kPi / 4, {1, 1}}, QpskCase{0.7f, {0, 0}},
                            QpskCase{kPi, {1, 0}}, QpskCase{-3.0f, {1, 0}}, QpskCase{3 * kPi / 4, {0, 1}}}) {
    EXPECT_EQ(QpskDecide(t.Delta), t.Levels) << t.Delta;
  }
}

TEST(PskDecision, BpskReversalOfExactlyAQuarterTurnIsAZero) {
  EXPECT_EQ(BpskBit(kPi / 2), 0);
  EXPECT_EQ(BpskBit(-kPi / 2), 0);
  EXPECT_EQ(BpskBit(std::nextafter(kPi / 2, 0.0f)), 1);
  EXPECT_EQ(BpskBit(0), 1);
  EXPECT_EQ(BpskBit(kPi), 0);
}

TEST(PskDecision, TheCorrectionFollowsTheDriftOfBothKindsOfSymbol) {
  float correction = 0;
  // A drift of 0.1 rad a symbol, seen on unchanged symbols and on reversals alike.
  for (int k = 0; k < 200; ++k) {
    const float delta = k % 3 == 0 ? -kPi + 0.1f : 0.1f;
    EXPECT_EQ(BpskDecide(delta, correction), k % 3 == 0 ? 0 : 1) << k;
  }
  EXPECT_NEAR(correction, -0.1f, 1e-4f);
}

TEST(PskNormaliser, NeverAmplifies) {
  // Weak pairs pass unscaled; strong ones are scaled down by a level that attacks fast and
  // decays slowly; a weak pair after them is scaled down by the decaying level, never up.
  std::vector<float> magnitudes(40, 0.5f);
  magnitudes.insert(magnitudes.end(), 300, 1000.0f);
  magnitudes.insert(magnitudes.end(), 300, 2.0f);
  std::vector<float> i, q, a(magnitudes.size());
  for (std::size_t j = 0; j < magnitudes.size(); ++j) {
    const float angle = 0.1f * static_cast<float>(j);
    i.push_back(magnitudes[j] * std::cos(angle));
    q.push_back(magnitudes[j] * std::sin(angle));
  }
  std::vector<float> i0 = i, q0 = q;
  const float level = NormalisePairs(i.data(), q.data(), a.data(), i.size(), 0);
  for (std::size_t j = 0; j < i.size(); ++j) {
    EXPECT_LE(std::fabs(i[j]), std::fabs(i0[j])) << j;
    EXPECT_LE(a[j], magnitudes[j] * 1.0001f) << j;
    EXPECT_NEAR(std::atan2(q[j], i[j]), std::atan2(q0[j], i0[j]), 1e-5f) << j;
  }
  for (std::size_t j = 0; j < 40; ++j) EXPECT_EQ(i[j], i0[j]) << j;
  EXPECT_NEAR(a[339], 1.0f, 0.1f);  // the level caught up with the strong pairs
  EXPECT_GT(level, 200.0f);         // and decays slowly: 300 weak pairs later it is still high
  EXPECT_LT(a.back(), 0.01f);
}

// One instance of the channel's demodulator over the given samples, buffer by buffer.
struct Bench {
  explicit Bench(int modemType) : settings(test::ModemSettings(modemType)) {
    BuildInterpolator(filters, settings, 1);
    BuildLowPassFilters(filters, settings, 1, settings.Channel[1].LPF);
  }
  void Run(const std::vector<float>& samples) {
    ReceiveContext context{filters, settings.RXRate, MakeSyncTiming(settings), 32, {}, dcd, accepted, work};
    for (std::size_t start = 0; start + kReceiveBlockSamples <= samples.size();
         start += kReceiveBlockSamples) {
      PskDemodulate(context, instance, settings.Channel[1].ModemClass, 0, 0,
                    {samples.data() + start, kReceiveBlockSamples}, settings.Channel[1].RXFreq, true);
    }
  }

  Settings settings;
  ChannelFilters filters;
  CarrierDetect dcd;
  AcceptedFrames accepted;
  ReceiveWorkspace work;
  DemodulatorInstance instance;
};

TEST(PskDemodulator, ACarrierWithoutPhaseChangesGivesOnlyOneBits) {
  for (const int type : {6, 4, 10, 8}) {  // BPSK 300 and 1200, QPSK 2400 and 4800
    Bench bench(type);
    std::vector<float> carrier(40 * 512);
    for (std::size_t n = 0; n < carrier.size(); ++n) {
      carrier[n] = static_cast<float>(
          8000 * std::sin(2 * std::numbers::pi * 1700 * static_cast<double>(n) / 11025 + 1));
    }
    bench.Run(carrier);
    EXPECT_EQ(bench.dcd.DcdShift, 0xFFFFFFFFu) << type;  // the last 32 bits
  }
}

TEST(PskDemodulator, BpskFollowsACarrierTwoHertzOff) {
  Bench bench(6);  // BPSK 300
  Settings sender = bench.settings;
  sender.Channel[1].TXFreq += 2;  // 2.4 degrees of drift a symbol
  std::vector<std::string> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(test::TestFrame("drifting frame " + std::to_string(i)));
  bench.Run(test::ModulatedSamples(sender, {frames}, 8000, 0));  // no silence after it
  EXPECT_NEAR(bench.instance.Psk.Correction, -2 * std::numbers::pi * 2 / 300, 0.006);
  std::vector<std::string> received;
  for (const ReceivedFrame& r : bench.accepted.FinishBuffer({})) received.push_back(r.Frame);
  EXPECT_EQ(received, frames);
}

TEST(PskReceiver, EachEmphasisVariantRunsTheDemodulator) {
  const std::vector<std::string> sent{test::TestFrame("through every variant"),
                                      test::TestFrame("and one more")};
  for (const int type : {6, 4, 10}) {  // BPSK 300 and 1200, QPSK 2400
    Settings settings = test::ModemSettings(type);
    const std::vector<float> samples = test::ModulatedSamples(settings, {sent});
    EXPECT_EQ(test::ReceiveAll(settings, samples),
              (std::vector<ReceivedFrame>{{sent[0], "+++"}, {sent[1], "+++"}}))
        << type;
    settings.Channel[1].PreEmphasisAll = false;
    settings.Channel[1].PreEmphasisDB = 2;
    EXPECT_EQ(test::ReceiveAll(settings, samples), (std::vector<ReceivedFrame>{{sent[0], ""}, {sent[1], ""}}))
        << type;
  }
}

}  // namespace
}  // namespace tonegate
