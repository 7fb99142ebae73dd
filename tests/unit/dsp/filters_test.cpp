/*
 * Tests filter design and filtering. DesignLowPass builds a windowed-sinc low-pass with a
 * Hamming-type window normalised to unit sum, and DesignBandPass subtracts two Hann-windowed
 * low-passes. The Build functions derive each channel's receive, transmit, interpolation and FEC
 * low-pass filters from Settings. FirFilter must match a plain double-precision reference bit for
 * bit, with FirState carrying the last inputs across blocks of any size and across a change of
 * coefficients. Interpolate, the emphasis stages and DesignDeEmphasis are checked against their
 * own formulas or measured tone gains.
 */
#include "dsp/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <random>

#include "config/settings_io.h"
#include "dsp/channel_receiver.h"
#include "dsp/vector_math.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

// Magnitude of the taps' frequency response at one frequency: the sum of h[k] e^(-2πifk/rate),
// computed in double.
double GainAt(std::span<const float> h, double frequency, double rate) {
  std::complex<double> sum = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    sum += static_cast<double>(h[k]) *
           std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(k) / rate);
  }
  return std::abs(sum);
}

std::vector<float> Noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  // Fixed seeds make every run reproducible.
  std::normal_distribution<float> normal(0, 1000);
  std::vector<float> x(n);
  for (float& v : x) v = normal(random);
  return x;
}

// The filtering rule written out: z = (history, x), y[j] = sum of h[k] z[j + k] in double.
std::vector<float> PlainFir(const std::vector<float>& x, const std::vector<float>& h,
                            std::vector<double> history = {}) {
  // z holds h.size() history values, oldest first, followed by x; a short history is padded with
  // trailing zeros.
  history.resize(h.size());
  std::vector<double> z = history;
  z.insert(z.end(), x.begin(), x.end());
  std::vector<float> y(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    double sum = 0;
    // y[j] reads z[j] to z[j + N - 1], the N values before x[j], so x[j] first reaches y[j + 1],
    // and h[N - 1] weighs the newest input.
    for (std::size_t k = 0; k < h.size(); ++k) sum += static_cast<double>(h[k]) * z[j + k];
    y[j] = static_cast<float>(sum);
  }
  return y;
}

TEST(FilterDesign, LowPassMatchesTheWindowedSincFormula) {
  const std::vector<float> h = DesignLowPass(16, 11025, 1378);
  ASSERT_EQ(h.size(), 16u);
  // m = N - 1 = 15, so t = i - 7.5 is never zero for an even length.
  const double m = 15, omega = 2 * std::numbers::pi * 1378 / 11025;
  std::vector<double> expected(16);
  for (int i = 0; i < 16; ++i) {
    const double t = i - m / 2;
    // A Hamming-type window with the constants 0.53836 and 0.46164.
    expected[static_cast<std::size_t>(i)] =
        std::sin(omega * t) / t * (0.53836 - 0.46164 * std::cos(2 * std::numbers::pi * i / m));
  }
  // Dividing by this sum makes the gain at 0 Hz exactly 1.
  const double sum = std::accumulate(expected.begin(), expected.end(), 0.0);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(h[i], static_cast<float>(expected[i] / sum)) << i;
    // The design is symmetric: tap i equals tap 15 - i.
    EXPECT_EQ(h[i], h[15 - i]);
  }
  EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-6);
}

TEST(FilterDesign, OddLowPassHasItsCentreTapAtOmega) {
  const std::vector<float> h = DesignLowPass(9, 8000, 1000);
  double sum = 0;
  for (int i = 0; i < 9; ++i) {
    const double t = i - 4.0;
    const double w = 0.53836 - 0.46164 * std::cos(2 * std::numbers::pi * i / 8);
    // For an odd length the centre t = 0 takes the limit of sin(ωt)/t, which is ω = 2π · 1000 /
    // 8000 = π/4.
    sum += (t == 0 ? std::numbers::pi / 4 : std::sin(std::numbers::pi / 4 * t) / t) * w;
  }
  // At i = 4 the window is 0.53836 + 0.46164 = 1, since cos(2π · 4 / 8) = -1.
  EXPECT_FLOAT_EQ(h[4], static_cast<float>(std::numbers::pi / 4 *
                                           (0.53836 - 0.46164 * std::cos(std::numbers::pi)) / sum));
}

TEST(FilterDesign, BandPassPassesItsBandAndSumsToZero) {
  const std::vector<float> h = DesignBandPass(256, 1000, 2400, 11025);
  // Each low-pass sums to 1, so their difference sums to 0, which means no gain at 0 Hz.
  EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 0.0, 1e-6);
  // 1700 Hz lies mid-band, while 400 Hz and 3200 Hz lie 600 Hz and 800 Hz outside the edges.
  EXPECT_NEAR(GainAt(h, 1700, 11025), 1.0, 0.01);
  EXPECT_LT(GainAt(h, 400, 11025), 0.01);
  EXPECT_LT(GainAt(h, 3200, 11025), 0.01);
  // Hann window on both low-passes, each normalised by its own sum.
  const double m = 255;
  double sumA = 0, sumB = 0;
  std::vector<double> a(256), b(256);
  for (int i = 0; i < 256; ++i) {
    const double t = i - m / 2;
    // The band-pass uses a Hann window, unlike the low-pass design above.
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / m);
    a[static_cast<std::size_t>(i)] = std::sin(2 * std::numbers::pi * 1000 / 11025 * t) / t * w;
    b[static_cast<std::size_t>(i)] = std::sin(2 * std::numbers::pi * 2400 / 11025 * t) / t * w;
    sumA += a[static_cast<std::size_t>(i)];
    sumB += b[static_cast<std::size_t>(i)];
  }
  for (std::size_t i : {0u, 17u, 127u, 200u}) EXPECT_NEAR(h[i], b[i] / sumB - a[i] / sumA, 1e-7) << i;
}

struct EdgeCase {
  float Centre;
  int Width;
  double Low, High;
};

TEST(FilterDesign, ReceiveBandEdgesAreClampedToOneHertzAndHalfTheRate) {
  // Edges are centre ± width / 2, clamped to [1, rate / 2]. For example, 300 - 700 becomes 1 Hz,
  // 5000 + 700 = 5700 becomes 5512.5 Hz, and both edges of 6000 ± 200 become 5512.5 Hz.
  for (const EdgeCase& c : {EdgeCase{300, 1400, 1, 1000}, EdgeCase{5000, 1400, 4300, 5512.5},
                            EdgeCase{6000, 400, 5512.5, 5512.5}}) {
    const Settings settings = test::ModemSettings(1);
    ChannelFilters filters;
    BuildReceiveFilters(filters, settings, 1, c.Centre, c.Width);
    // 256 taps at 11025 Hz, the receive rate of these test settings.
    const std::vector<float> expected = DesignBandPass(256, c.Low, c.High, 11025);
    // Receiver 0 is the main receiver, the one placed at the given centre.
    const std::span<const float> taps = filters.ReceiveBandPass[0].Taps();
    EXPECT_TRUE(std::equal(taps.begin(), taps.end(), expected.begin(), expected.end())) << c.Centre;
  }
  const std::vector<float> top = DesignBandPass(64, 5512.5, 5512.5, 11025);
  // Equal edges make the two low-passes identical, so every tap cancels to zero.
  EXPECT_TRUE(std::all_of(top.begin(), top.end(), [](float v) { return v == 0; }));
}

TEST(FilterDesign, TransmitFilterHas256TapsAtTheTransmitRate) {
  Settings settings = test::ModemSettings(1);
  settings.TXRate = 22050;
  settings.Channel[1].TXFreq = 1700;
  settings.Channel[1].TXBPF = 1600;
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);
  // 1700 ± 1600 / 2 gives 900 to 2500 Hz, designed at the transmit rate rather than the receive
  // rate.
  const std::vector<float> expected = DesignBandPass(256, 900, 2500, 22050);
  EXPECT_TRUE(std::equal(filters.Transmit.Taps().begin(), filters.Transmit.Taps().end(), expected.begin(),
                         expected.end()));
}

TEST(ReceiverFan, PairsSitAboveThenBelowTheCentreAndTheMainReceiverRunsLast) {
  Settings settings = test::ModemSettings(1);
  settings.Channel[1].NRRcvrPairs = 2;
  settings.Channel[1].RcvrShift = 30;
  settings.Channel[1].RXFreq = 1700;
  const std::vector<FanEntry> fan = ReceiverFan(settings.Channel[1]);
  // Receivers 1 and 2 sit 30 Hz and 60 Hz above 1700 Hz, receivers 3 and 4 sit the same distances
  // below, and receiver 0 on the centre comes last.
  EXPECT_EQ(fan, (std::vector<FanEntry>{{1, 1730}, {2, 1760}, {3, 1670}, {4, 1640}, {0, 1700}}));

  ChannelFilters filters;
  BuildReceiveFilters(filters, settings, 1, 1700, 200);
  for (const FanEntry& entry : fan) {
    const std::span<const float> h = filters.ReceiveBandPass[static_cast<std::size_t>(entry.Receiver)].Taps();
    // Every receiver gets the same 200 Hz width around its own centre.
    const std::vector<float> expected = DesignBandPass(256, entry.Centre - 100, entry.Centre + 100, 11025);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), expected.begin(), expected.end())) << entry.Receiver;
  }
}

TEST(FilterDesign, InterpolationFactorAndCutOffFollowTheModemType) {
  // One factor for each modem type, indexed by type.
  const std::array<std::uint16_t, kModemTypeCount> factors{1, 4, 2, 8, 4, 2, 1, 8, 8, 6, 4, 4, 1};
  for (int type = 0; type < kModemTypeCount; ++type) {
    Settings settings = test::ModemSettings(type);
    ChannelFilters filters;
    BuildInterpolator(filters, settings, 1);
    EXPECT_EQ(filters.InterpFactor, factors[static_cast<std::size_t>(type)]) << type;
  }
  Settings qpsk = test::ModemSettings(9);  // "QPSK AX.25 3600bd"
  ChannelFilters filters;
  BuildInterpolator(filters, qpsk, 1);
  // The cut-off of 919 Hz is 11025 / (2 · 6) = 918.75 rounded, from type 9's factor of 6.
  const std::vector<float> expected = DesignLowPass(16, 11025, 919);
  EXPECT_TRUE(std::equal(filters.Interpolator.Taps().begin(), filters.Interpolator.Taps().end(),
                         expected.begin(), expected.end()));
}

TEST(FilterDesign, FecLowPassFiltersRunAtTheDecimatedRate) {
  Settings settings = test::ModemSettings(11);  // "BPSK FEC 4x100bd"
  ChannelFilters filters;
  BuildLowPassFilters(filters, settings, 1, settings.Channel[1].LPF);
  // 2756.25 Hz is 11025 / 4; the symbol filter has its own cut-off of 100 Hz.
  const std::vector<float> lowPass = DesignLowPass(128, 2756.25, 70);
  const std::vector<float> symbol = DesignLowPass(128, 2756.25, 100);
  EXPECT_TRUE(std::equal(filters.LowPass.Taps().begin(), filters.LowPass.Taps().end(), lowPass.begin(),
                         lowPass.end()));
  EXPECT_TRUE(std::equal(filters.FecSymbolLowPass.Taps().begin(), filters.FecSymbolLowPass.Taps().end(),
                         symbol.begin(), symbol.end()));
}

TEST(FilterDesign, FecLowPassCutOffStaysBelowTheDecimatedNyquistFrequency) {
  // At 8000 Hz the FEC filters run at 2000 Hz; a width of 1500 Hz is valid at the capture rate.
  Settings settings = test::ModemSettings(11);
  settings.RXRate = 8000;
  ChannelFilters filters;
  BuildLowPassFilters(filters, settings, 1, 1500);
  // The 1500 Hz request ends up as a 900 Hz cut-off at 2000 Hz, below the 1000 Hz Nyquist limit.
  const std::vector<float> expected = DesignLowPass(128, 2000, 900);
  EXPECT_TRUE(std::equal(filters.LowPass.Taps().begin(), filters.LowPass.Taps().end(), expected.begin(),
                         expected.end()));
  // Still a low-pass: unity at 0 Hz, nothing left near half the decimated rate.
  EXPECT_NEAR(GainAt(filters.LowPass.Taps(), 0, 2000), 1, 1e-5);
  // 990 Hz is just under half of 2000 Hz.
  EXPECT_LT(GainAt(filters.LowPass.Taps(), 990, 2000), 0.01);
}

TEST(FirFilter, EqualsThePlainFormulaBitForBitForEveryTapCountAndLength) {
  // Tap counts from 1 to 1024 are paired with block lengths from 1 to 512, both odd and even.
  for (const std::size_t taps : {1u, 3u, 8u, 16u, 33u, 128u, 256u, 1024u}) {
    const std::vector<float> h = Noise(taps, static_cast<unsigned>(taps));
    const FirCoefficients coefficients(h);
    for (const std::size_t n : {1u, 5u, 31u, 35u, 512u}) {
      const std::vector<float> x = Noise(n, static_cast<unsigned>(n + 7));
      FirState state;
      std::vector<float> y(n);
      FirFilter(x, state, coefficients, y);
      // Exact equality with the double-precision reference, not a tolerance.
      EXPECT_EQ(y, PlainFir(x, h)) << taps << " taps, " << n << " samples";
    }
  }
}

TEST(FirFilter, BlocksOfAnySizeGiveTheSameOutputAsOneBlock) {
  const std::vector<float> h = DesignBandPass(256, 1000, 2400, 11025);
  const FirCoefficients coefficients(h);
  const std::vector<float> x = Noise(3000, 1);
  FirState whole;
  std::vector<float> expected(x.size());
  FirFilter(x, whole, coefficients, expected);

  FirState pieces;
  std::vector<float> y;
  std::size_t start = 0;
  // The sizes include 1 and 0 and uneven splits around 256, and they add up to the 3000 inputs.
  for (const std::size_t size : {512u, 1u, 0u, 700u, 255u, 257u, 1275u}) {
    std::vector<float> out(size);
    // The same FirState carries the last inputs from one call to the next.
    FirFilter({x.data() + start, size}, pieces, coefficients, out);
    y.insert(y.end(), out.begin(), out.end());
    start += size;
  }
  ASSERT_EQ(start, x.size());
  EXPECT_EQ(y, expected);
}

TEST(FirFilter, EachOutputUsesTheInputsBeforeIt) {
  const std::vector<float> h = DesignLowPass(16, 11025, 1378);
  std::vector<float> x(20, 0.0f);
  x[0] = 1;
  FirState state;
  std::vector<float> y(x.size());
  FirFilter(x, state, FirCoefficients(h), y);
  EXPECT_EQ(y[0], 0.0f);
  // With the impulse at x[0], y[1] = h[15] down to y[16] = h[0].
  for (std::size_t j = 1; j <= 16; ++j) EXPECT_EQ(y[j], h[16 - j]) << j;
  // After 16 outputs the impulse has left the window.
  EXPECT_EQ(y[17], 0.0f);
}

TEST(FirFilter, ALongerFilterKeepsTheMostRecentInputs) {
  const std::vector<float> shortTaps = Noise(4, 3);
  const std::vector<float> longTaps = Noise(8, 4);
  const std::vector<float> first = Noise(10, 5);
  const std::vector<float> second = Noise(10, 6);
  FirState state;
  std::vector<float> y(10);
  FirFilter(first, state, FirCoefficients(shortTaps), y);
  FirFilter(second, state, FirCoefficients(longTaps), y);
  // The last four inputs of the first block survive; the four older places start at zero.
  const std::vector<double> history{0, 0, 0, 0, first[6], first[7], first[8], first[9]};
  EXPECT_EQ(y, PlainFir(second, longTaps, history));
}

TEST(Interpolate, AgreesWithRepeatingEachInputAndFiltering) {
  for (const int factor : {2, 4, 6, 8}) {
    // The cut-off is 11025 / (2 · factor), rounded; for a factor of 4 that gives 1378 Hz.
    const std::vector<float> h = DesignLowPass(16, 11025, std::round(11025.0 / (2 * factor)));
    const std::vector<float> x = Noise(600, static_cast<unsigned>(factor));
    std::vector<float> repeated;
    // Each input is held for factor samples before the FIR is applied.
    for (const float v : x) repeated.insert(repeated.end(), static_cast<std::size_t>(factor), v);
    const std::vector<float> expected = PlainFir(repeated, h);

    InterpolatorState state;
    std::vector<float> y;
    for (std::size_t start = 0; start < x.size(); start += 200) {
      // Each block of 200 inputs yields 200 · factor outputs.
      std::vector<float> out(200 * static_cast<std::size_t>(factor));
      Interpolate({x.data() + start, 200}, factor, state, FirCoefficients(h), out);
      y.insert(y.end(), out.begin(), out.end());
    }
    ASSERT_EQ(y.size(), expected.size());
    for (std::size_t j = 0; j < y.size(); ++j) {
      // A small relative tolerance against the repeat-then-filter reference, not bit equality.
      ASSERT_NEAR(y[j], expected[j], 2e-7 * (1 + std::fabs(expected[j]))) << factor << "x, output " << j;
    }
  }
}

TEST(Emphasis, EachStageGivesThePreviousInputMinusTheCurrentOne) {
  EmphasisStage first, second;
  const std::vector<float> x{3, 5, 4, 10};
  std::vector<float> once(4), twice(4);
  // The stage computes y[n] = x[n - 1] - x[n], with the sample before the first call taken as 0: 0
  // - 3 = -3, then 3 - 5 = -2.
  first.Apply(x.data(), once.data(), 2);
  // The second call continues from x[1] = 5: 5 - 4 = 1.
  first.Apply(x.data() + 2, once.data() + 2, 2);
  second.Apply(once.data(), twice.data(), 4);
  EXPECT_EQ(once, (std::vector<float>{-3, -2, 1, -6}));
  // The second stage on -3, -2, 1, -6: 0 - (-3) = 3, -3 - (-2) = -1, -2 - 1 = -3, 1 - (-6) = 7.
  EXPECT_EQ(twice, (std::vector<float>{3, -1, -3, 7}));
}

// The steady amplitude of the de-emphasis stage's output for a tone of amplitude 1, the stage run
// in two blocks.
double DeEmphasisGain(const DeEmphasisTaps& taps, double frequency, double rate) {
  std::vector<float> x(4000), y(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    x[j] = static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(j) / rate));
  }
  DeEmphasisStage stage;
  stage.Apply(taps, x.data(), y.data(), 1000);
  // Splitting the input at 1000 samples checks that the stage's state carries over between calls.
  stage.Apply(taps, x.data() + 1000, y.data() + 1000, x.size() - 1000);
  double peak = 0;
  // The first 100 samples are skipped so the start-up transient does not set the peak.
  for (std::size_t j = 100; j < y.size(); ++j) peak = std::max(peak, std::fabs(static_cast<double>(y[j])));
  return peak;
}

TEST(DeEmphasis, TheUpperToneComesOutWeakerTheCentreStaysAndNoZeroSitsNextToTheBand) {
  // Tones 500 Hz or more apart come out 6 dB apart; closer tones less, with the stage's zeros
  // 500 Hz above the upper tone.
  struct Case {
    double centre, shift, rate, ratio;  // ratio 0: the zeros' rule sets it
  };
  for (const Case& c : {Case{1700, 1000, 11025, 0.5}, Case{1700, 1805, 11025, 0.5}, Case{1700, 1000, 48000, 0.5},
                        Case{1500, 1000, 8000, 0.5}, Case{1700, 1805, 8000, 0.5}, Case{1700, 200, 11025, 0},
                        Case{2000, 200, 22050, 0}, Case{1700, 200, 48000, 0}}) {
    // Tones sit at centre ± shift / 2; for 1700 Hz and 1000 Hz that gives 1200 Hz and 2200 Hz.
    const DeEmphasisTaps taps = DesignDeEmphasis(c.centre, c.shift, c.rate);
    const double low = DeEmphasisGain(taps, c.centre - c.shift / 2, c.rate);
    const double high = DeEmphasisGain(taps, c.centre + c.shift / 2, c.rate);
    const std::string where = std::to_string(c.centre) + " " + std::to_string(c.shift) + " " + std::to_string(c.rate);
    if (c.ratio > 0) {
      // A ratio of 0.5 is the 6 dB step between the two tones.
      EXPECT_NEAR(high / low, c.ratio, 0.005) << where;
    } else {
      EXPECT_GT(high / low, 0.55) << where;
      EXPECT_LT(high / low, 0.8) << where;
      // For closer tones, e.g. 1700 Hz and 200 Hz, the upper tone is 1800 Hz and the stage nulls
      // 2300 Hz.
      EXPECT_LT(DeEmphasisGain(taps, c.centre + c.shift / 2 + 500, c.rate), 0.01) << where;
    }
    // Whatever the spacing, the centre frequency passes at unity gain.
    EXPECT_NEAR(DeEmphasisGain(taps, c.centre, c.rate), 1, 0.005) << where;
  }
}

}  // namespace
}  // namespace tonegate
