// The modulators measured on their output: lengths and state sequence, tones, amplitudes, phase
// steps and carrier reversals, against the bit stream the framing must produce.

#include "dsp/modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "config/settings_io.h"
#include "dsp/fec_block.h"
#include "dsp/g3ruh.h"
#include "hdlc_signal.h"

namespace tonegate {
namespace {

using test::HdlcBits;
using test::NrziLevels;
using test::TestFrame;

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kTaps = kTransmitFilterTaps;

Settings TxSettings(int modemType, std::uint16_t rate = 11025, std::int32_t ppm = 0) {
  Settings settings;
  settings.Channel[1].ModemType = static_cast<std::uint32_t>(modemType);
  settings.TXSampleRate = rate;
  settings.TX_corr_PPM = ppm;
  settings.TXRate = CorrectedRate(rate, ppm);
  ApplyModemSettings(settings, 1);
  return settings;
}

FirCoefficients TransmitFilter(const Settings& settings) {
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, 1);
  return filters.Transmit;
}

// Output j of this filter is input j: with the filter primed by the first samples, FillTxBlock
// then returns the bare modulator samples from the start of the transmission.
FirCoefficients Passthrough() {
  std::vector<float> taps(kTaps, 0.0f);
  taps[0] = 1;
  return FirCoefficients(taps);
}

// A channel's modulator with its transmit list and FEC block builder.
struct Rig {
  explicit Rig(Settings s)
      : settings(std::move(s)),
        modulator(settings, 1, queue, [this](const std::string& frame) { return BuildFecBlock(frame, rs); }) {
  }

  Settings settings;
  test::FrameQueue queue;
  TReedSolomon rs;
  ChannelModulator modulator;
};

struct Rendered {
  std::vector<float> Samples;
  std::map<ModulatorState, std::size_t> FirstSeen;  // output index after which a state was first seen
  std::vector<ModulatorState> Sequence;             // the states seen, in order
};

// One transmission of the frames, block by block until the modulator completes.
Rendered Transmit(Rig& rig, const std::vector<std::string>& frames, const FirCoefficients& filter,
                  std::size_t block = 1) {
  for (const std::string& frame : frames) rig.queue.Frames.push_back(frame);
  Rendered out;
  std::vector<float> samples(block);
  rig.modulator.StartTransmission();
  while (rig.modulator.State() != ModulatorState::kComplete && out.Samples.size() < 10'000'000) {
    rig.modulator.FillTxBlock(samples, filter);
    out.Samples.insert(out.Samples.end(), samples.begin(), samples.end());
    const ModulatorState state = rig.modulator.State();
    if (out.FirstSeen.emplace(state, out.Samples.size() - 1).second) out.Sequence.push_back(state);
  }
  return out;
}

std::vector<int> Bits(const std::string& bytes) {
  std::vector<int> bits;
  for (const char c : bytes) {
    for (int i = 0; i < 8; ++i) bits.push_back((static_cast<unsigned char>(c) >> i) & 1);
  }
  return bits;
}

// The bits of one transmission: preamble, data (flags and stuffed frames, or the unstuffed FEC
// blocks), tail.
std::vector<int> TransmissionBits(std::size_t preamble, const std::vector<int>& data, std::size_t tail) {
  std::vector<int> bits(preamble, 0);
  bits.insert(bits.end(), data.begin(), data.end());
  bits.insert(bits.end(), tail, 0);
  return bits;
}

// The bits of a transmission up to the symbols the output covers: preamble, data, tail, then the
// zeros of the flush.
std::vector<int> Expected(std::vector<int> bits, std::size_t count) {
  bits.resize(count, 0);
  return bits;
}

std::vector<int> FecData(const std::string& frame) {
  TReedSolomon rs;
  return Bits("\x7E" + BuildFecBlock(frame, rs) + "\x7E");
}

// Symbol boundary b (the request of the b-th bit or bit group) is processed at the sample whose
// symbol phase passes b half turns: index floor(b * rate / baud).
double BoundaryTime(std::size_t b, const Settings& settings) {
  return static_cast<double>(b) * settings.TXRate / settings.Channel[1].TXBaud;
}

// ---------------------------------------------------------------------------------------------
// Lengths and the state sequence

struct LengthCase {
  int ModemType;
  std::uint16_t TxDelay, TxTail;
  std::uint16_t Rate;
  std::int32_t Ppm;
  std::size_t PreambleBits, TailBits, BitsPerSymbol;
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << kModemTypes[static_cast<std::size_t>(c.ModemType)].Name << " delay " << c.TxDelay << " at "
       << c.Rate << " Hz " << c.Ppm << " ppm";
}

class TransmissionLength : public ::testing::TestWithParam<LengthCase> {};

// Preamble, one flag, the stuffed frame, one flag, tail, and a flush of 256 samples that makes
// up for the 256 samples that primed the filter: each phase starts exactly at its boundary.
TEST_P(TransmissionLength, EachPhaseStartsAtItsSymbolBoundary) {
  const LengthCase& c = GetParam();
  Settings settings = TxSettings(c.ModemType, c.Rate, c.Ppm);
  settings.Channel[1].TxDelay = c.TxDelay;
  settings.Channel[1].TxTail = c.TxTail;
  Rig rig(settings);
  const std::string frame = TestFrame("length \xFF\xFF\x7E test");
  const Rendered out = Transmit(rig, {frame}, TransmitFilter(settings));

  const bool fec = settings.Channel[1].ModemClass == ModemFamily::kFec;
  const std::size_t data = fec ? FecData(frame).size() : HdlcBits({frame}, 1, 1).size();
  const auto boundary = [&](std::size_t bit) { return (bit + c.BitsPerSymbol - 1) / c.BitsPerSymbol; };
  const auto expectAt = [&](ModulatorState state, std::size_t bit, std::size_t after) {
    ASSERT_TRUE(out.FirstSeen.contains(state));
    // The output index of a modulator sample is 256 lower; allow for where the symbol phase
    // crosses within the sample.
    EXPECT_NEAR(static_cast<double>(out.FirstSeen.at(state) + kTaps - after) + 0.5,
                BoundaryTime(boundary(bit), settings), 0.51)
        << static_cast<int>(state);
  };
  expectAt(ModulatorState::kData, c.PreambleBits + 1, 0);
  expectAt(ModulatorState::kTail, c.PreambleBits + data, 0);
  expectAt(ModulatorState::kFlush, c.PreambleBits + data + c.TailBits + 1, 0);
  expectAt(ModulatorState::kComplete, c.PreambleBits + data + c.TailBits + 1, kTaps - 1);
  EXPECT_EQ(out.Sequence, (std::vector<ModulatorState>{ModulatorState::kPreamble, ModulatorState::kData,
                                                       ModulatorState::kTail, ModulatorState::kFlush,
                                                       ModulatorState::kComplete}));
  EXPECT_EQ(rig.queue.Channels, (std::vector<int>{1, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Families, TransmissionLength,
    ::testing::Values(
        LengthCase{1, 250, 50, 11025, 0, 300, 60, 1}, LengthCase{0, 250, 50, 11025, 0, 75, 15, 1},
        LengthCase{1, 250, 50, 48000, 0, 300, 60, 1}, LengthCase{1, 250, 50, 11025, 150, 300, 60, 1},
        LengthCase{4, 100, 30, 11025, 0, 120, 36, 1}, LengthCase{10, 250, 50, 11025, 0, 600, 120, 2},
        LengthCase{9, 250, 50, 11025, 0, 900, 180, 2}, LengthCase{11, 250, 50, 11025, 0, 160, 20, 4},
        LengthCase{11, 500, 50, 11025, 0, 200, 20, 4}, LengthCase{11, 1, 1, 11025, 0, 160, 0, 4},
        LengthCase{11, 350, 50, 11025, 0, 160, 20, 4}, LengthCase{12, 250, 50, 48000, 0, 2400, 480, 1},
        LengthCase{12, 100, 20, 44100, 0, 960, 192, 1}));

TEST(ChannelModulator, ATransmissionCutShortLeavesTheNextOneWhole) {
  const Settings settings = TxSettings(1);
  Rig fresh(settings), cut(settings);
  const std::size_t whole = Transmit(fresh, {TestFrame("whole")}, Passthrough()).Samples.size();
  // Playback closed in the middle of the flush, then a new transmission.
  cut.queue.Frames.push_back(TestFrame("cut"));
  cut.modulator.StartTransmission();
  std::vector<float> block(1);
  for (int inFlush = 0; inFlush < 100;) {
    cut.modulator.FillTxBlock(block, Passthrough());
    if (cut.modulator.State() == ModulatorState::kFlush) ++inFlush;
  }
  EXPECT_EQ(Transmit(cut, {TestFrame("whole")}, Passthrough()).Samples.size(), whole);
}

// ---------------------------------------------------------------------------------------------
// AFSK tones

struct Tone {
  double Frequency = 0;
  double Amplitude = 0;
  double Phase = 0;       // at the first sample measured
  std::size_t First = 0;  // that sample
};

// The frequency of a pure tone from x[n-1] + x[n+1] = 2 cos(w) x[n], and its amplitude by a
// least-squares fit of sine and cosine at that frequency.
Tone MeasureTone(const float* x, std::size_t n, double rate) {
  double num = 0, den = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    num += static_cast<double>(x[i]) * (x[i - 1] + x[i + 1]);
    den += 2.0 * x[i] * x[i];
  }
  const double w = std::acos(std::clamp(num / den, -1.0, 1.0));
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
    ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  return {w * rate / (2 * kPi), std::hypot(a, b), std::atan2(b, a)};
}

// The tone of every whole symbol, from the samples well inside it.
std::vector<Tone> SymbolTones(const std::vector<float>& x, const Settings& settings) {
  std::vector<Tone> tones;
  for (std::size_t j = 0;; ++j) {
    const auto first = static_cast<std::size_t>(std::ceil(BoundaryTime(j, settings))) + 1;
    const auto last = static_cast<std::size_t>(std::ceil(BoundaryTime(j + 1, settings))) - 2;
    if (last >= x.size()) return tones;
    tones.push_back(MeasureTone(&x[first], last - first + 1, settings.TXRate));
    tones.back().First = first;
  }
}

// Level 1 for the low tone, 0 for the high one; -1 for anything else.
std::vector<int> ToneLevels(const std::vector<Tone>& tones, double low, double high) {
  std::vector<int> levels;
  for (const Tone& t : tones)
    levels.push_back(std::abs(t.Frequency - low) < 0.5 ? 1 : std::abs(t.Frequency - high) < 0.5 ? 0 : -1);
  return levels;
}

// Undoes NRZI: bit k is 1 when symbol k keeps the level of symbol k - 1.
std::vector<int> BitsOfLevels(const std::vector<int>& levels) {
  std::vector<int> bits;
  for (std::size_t k = 1; k < levels.size(); ++k) bits.push_back(levels[k] == levels[k - 1] ? 1 : 0);
  return bits;
}

TEST(AfskModulator, SendsTheLowToneForLevelOneAndTheHighToneForLevelZero) {
  Rig rig(TxSettings(1));
  ASSERT_EQ(rig.settings.Channel[1].TXFreq, 1700);
  const std::string frame = TestFrame(std::string("tones \xFF\x7E\x00", 9));
  const std::vector<Tone> tones =
      SymbolTones(Transmit(rig, {frame}, Passthrough(), 512).Samples, rig.settings);
  // The first symbol runs on level 0, then each bit through NRZI: 300 preamble zeros (300 tone
  // changes), the framed frame, 60 tail zeros, and zeros through the flush.
  ASSERT_GT(tones.size(), 300u);
  std::vector<int> expected{0};
  for (const int level :
       NrziLevels(Expected(TransmissionBits(300, HdlcBits({frame}, 1, 1), 60), tones.size() - 1))) {
    expected.push_back(level);
  }
  EXPECT_EQ(ToneLevels(tones, 1200, 2200), expected);
  for (const Tone& t : tones) EXPECT_NEAR(t.Amplitude, 1, 1e-3);

  // Phase-continuous: the sample after a boundary goes on from the phase of the one before it.
  for (std::size_t j = 0; j + 1 < tones.size(); ++j) {
    const double boundary = BoundaryTime(j + 1, rig.settings);
    // Where the symbol phase reaches a half turn exactly, rounding decides the sample.
    if (std::abs(boundary - std::round(boundary)) < 1e-3) continue;
    const double last = std::floor(boundary);
    const auto w = [&](std::size_t k) { return 2 * kPi * tones[k].Frequency / rig.settings.TXRate; };
    const double predicted = tones[j].Phase + w(j) * (last - static_cast<double>(tones[j].First)) +
                             w(j + 1) * (static_cast<double>(tones[j + 1].First) - last);
    ASSERT_LT(std::abs(std::remainder(predicted - tones[j + 1].Phase, 2 * kPi)), 1e-3) << "symbol " << j + 1;
  }
}

struct HiToneCase {
  int ModemType;
  std::int32_t HiToneRaise;
  double LowAmplitude, HighAmplitude;
};

TEST(AfskModulator, HiToneRaiseLowersOneToneAboveSixHundredBaud) {
  for (const HiToneCase& c : {HiToneCase{1, 6, 0.501, 1}, HiToneCase{1, -6, 1, 0.501}, HiToneCase{1, 0, 1, 1},
                              HiToneCase{2, 6, 1, 1}, HiToneCase{0, 6, 1, 1}}) {
    Settings settings = TxSettings(c.ModemType);
    settings.Channel[1].HiToneRaise = c.HiToneRaise;
    settings.Channel[1].HiToneGain = static_cast<float>(std::pow(10.0, -std::abs(c.HiToneRaise) / 20.0));
    settings.Channel[1].TxDelay = 50;
    Rig rig(settings);
    const std::vector<Tone> tones =
        SymbolTones(Transmit(rig, {TestFrame("x")}, Passthrough(), 512).Samples, settings);
    const double shift = settings.Channel[1].TXShift;
    const std::vector<int> levels = ToneLevels(tones, 1700 - shift / 2, 1700 + shift / 2);
    for (std::size_t j = 0; j < tones.size(); ++j) {
      ASSERT_NE(levels[j], -1) << "symbol " << j << " at " << tones[j].Frequency << " Hz";
      EXPECT_NEAR(tones[j].Amplitude, levels[j] == 1 ? c.LowAmplitude : c.HighAmplitude, 1e-3)
          << "type " << c.ModemType << " raise " << c.HiToneRaise << " symbol " << j;
    }
  }
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string BitText(const std::vector<int>& bits, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t k = from; k < from + count; ++k) text += static_cast<char>('0' + bits[k]);
  return text;
}

// Preamble (300 bits) and tail (60 bits) of two transmissions of the AFSK 1200 modulator with
// the given Diddles.
std::vector<std::string> PreamblesAndTails(std::uint8_t diddles) {
  Settings settings = TxSettings(1);
  settings.Diddles = diddles;
  Rig rig(settings);
  const std::string frame = TestFrame("diddles");
  const std::size_t data = HdlcBits({frame}, 1, 1).size();
  std::vector<std::string> parts;
  for (int transmission = 0; transmission < 2; ++transmission) {
    const std::vector<int> bits = BitsOfLevels(
        ToneLevels(SymbolTones(Transmit(rig, {frame}, Passthrough(), 512).Samples, settings), 1200, 2200));
    EXPECT_EQ(BitText(bits, 300, data), BitText(HdlcBits({frame}, 1, 1), 0, data));
    parts.push_back(BitText(bits, 0, 300));
    parts.push_back(BitText(bits, 300 + data, 60));
  }
  return parts;
}

TEST(AfskModulator, DiddlesSelectsThePreambleAndTailPattern) {
  for (const std::string& part : PreamblesAndTails(0)) EXPECT_EQ(part, std::string(part.size(), '0'));

  // Each alternating bit is the complement of the last one sent, the first ever a 1, across the
  // preamble, the tail and the next transmission.
  std::string alternating;
  for (const std::string& part : PreamblesAndTails(1)) alternating += part;
  EXPECT_EQ(alternating, Repeat("10", alternating.size() / 2));

  // The preamble of 300 bits begins with the last four bits of a flag and ends with a whole
  // flag; the tail starts with one.
  const std::vector<std::string> flags = PreamblesAndTails(2);
  EXPECT_EQ(flags[0], "1110" + Repeat("01111110", 37));
  EXPECT_EQ(flags[1], Repeat("01111110", 7) + "0111");
  EXPECT_EQ(flags[2], flags[0]);
  EXPECT_EQ(flags[3], flags[1]);
}

// ---------------------------------------------------------------------------------------------
// G3RUH

// At 48000 Hz a bit lasts five samples: the level at the end of each, descrambled and NRZI-decoded,
// gives back flags, the stuffed frame and flags; in between the signal swings as a half cosine.
TEST(G3ruhModulator, SendsTheScrambledLevelsAsBaseband) {
  Settings settings = TxSettings(12, 48000);
  settings.Channel[1].TxDelay = 20;
  settings.Channel[1].TxTail = 10;
  Rig rig(settings);
  const std::string frame = TestFrame(std::string("nine six \xFF\x7E\x00 hundred", 20));
  const Rendered out = Transmit(rig, {frame}, Passthrough());

  std::vector<int> bits;
  G3ruhDescrambler descrambler;
  int previous = 0;
  for (std::size_t end = 9; end < out.Samples.size(); end += 5) {
    const int level = descrambler.Next(out.Samples[end] > 0 ? 1 : 0);
    bits.push_back(level == previous ? 1 : 0);
    previous = level;
    // Steady at +-1, or a swing through zero in the middle of the bit.
    for (std::size_t n = end - 4; n <= end; ++n) {
      const double theta = kPi * static_cast<double>(n - (end - 4)) / 5;
      const bool steady = std::abs(std::abs(out.Samples[n]) - 1) < 1e-6;
      const bool swing = std::abs(std::abs(out.Samples[n]) - std::abs(std::cos(theta))) < 1e-5;
      EXPECT_TRUE(steady || swing) << n << ": " << out.Samples[n];
    }
  }
  const std::string flags = Repeat("01111110", 24);  // 192 bits of preamble, 96 of tail
  std::vector<int> expected;
  for (const char c : flags) expected.push_back(c - '0');
  const std::vector<int> data = HdlcBits({frame}, 1, 1);
  expected.insert(expected.end(), data.begin(), data.end());
  for (std::size_t k = 0; k < 96; ++k) expected.push_back(expected[k]);
  ASSERT_GE(bits.size(), expected.size());
  // The descrambler and the NRZI start are right from the 18th bit on.
  for (std::size_t k = 18; k < expected.size(); ++k) ASSERT_EQ(bits[k], expected[k]) << k;
}

// ---------------------------------------------------------------------------------------------
// PSK

// Per symbol and carrier, a least-squares fit of the symbol to a steady amplitude (Steady) and a
// half-cosine swing (Swing) of each carrier, with the carrier phases counted from the modulator's
// sample number first: a steady carrier gives (-sign, 0), a reversal (0, new sign).
struct CarrierFit {
  double Steady = 0, Swing = 0;
};

std::vector<double> Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r) {
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k) a[r][k] -= f * a[col][k];
      b[r] -= f * b[col];
    }
  }
  for (std::size_t r = 0; r < n; ++r) b[r] /= a[r][r];
  return b;
}

std::vector<std::vector<CarrierFit>> FitSymbols(const std::vector<float>& x, const Settings& settings,
                                                const std::vector<double>& carriers, std::size_t first) {
  const double rate = settings.TXRate;
  std::vector<std::vector<CarrierFit>> symbols;
  for (std::size_t j = 0;; ++j) {
    const auto begin = static_cast<std::size_t>(std::ceil(BoundaryTime(j, settings))) + 1;
    const auto end = static_cast<std::size_t>(std::ceil(BoundaryTime(j + 1, settings))) - 1;
    if (end > x.size()) return symbols;
    const std::size_t m = 2 * carriers.size();
    std::vector<std::vector<double>> normal(m, std::vector<double>(m, 0.0));
    std::vector<double> rhs(m, 0.0);
    for (std::size_t n = begin; n < end; ++n) {
      const double theta =
          kPi * (static_cast<double>(n) / BoundaryTime(1, settings) - static_cast<double>(j));
      std::vector<double> basis;
      for (const double f : carriers) {
        const double carrier = std::sin(2 * kPi * f * static_cast<double>(first + n + 1) / rate);
        basis.push_back(carrier);
        basis.push_back(std::cos(theta) * carrier);
      }
      for (std::size_t r = 0; r < m; ++r) {
        rhs[r] += basis[r] * x[n];
        for (std::size_t k = 0; k < m; ++k) normal[r][k] += basis[r] * basis[k];
      }
    }
    const std::vector<double> fit = Solve(normal, rhs);
    std::vector<CarrierFit>& symbol = symbols.emplace_back();
    for (std::size_t k = 0; k < carriers.size(); ++k) symbol.push_back({fit[2 * k], fit[2 * k + 1]});
  }
}

// The data bit of each carrier and symbol from 1 on: 0 for a reversal, 1 for a steady carrier;
// -1 for a fit that is neither. A steady carrier has an amplitude from least up to scale.
std::vector<int> ReversalBits(const std::vector<std::vector<CarrierFit>>& symbols, double scale,
                              double least) {
  std::vector<int> bits;
  for (std::size_t j = 1; j < symbols.size(); ++j) {
    for (const CarrierFit& fit : symbols[j]) {
      const double steady = std::abs(fit.Steady);
      const bool held = steady > least - 1e-3 && steady < scale + 1e-3 && std::abs(fit.Swing) < 1e-3;
      const bool reversal = steady < 1e-3 && std::abs(std::abs(fit.Swing) - scale) < 1e-3;
      bits.push_back(held ? 1 : reversal ? 0 : -1);
    }
  }
  return bits;
}

TEST(BpskModulator, ReversesTheCarrierWithAHalfCosineForEveryZero) {
  Settings settings = TxSettings(4);
  settings.Channel[1].TxDelay = 10;
  Rig rig(settings);
  const Rendered out = Transmit(rig, {TestFrame("bpsk")}, Passthrough());
  const double samplesPerSymbol = BoundaryTime(1, settings);
  // The preamble's zeros: symbol 0 holds the amplitude -1 the modulator starts with; from then on
  // every symbol swings the amplitude from the last level to the other, a = cos(theta) * sign.
  for (std::size_t n = 0; n < 13 * 9; ++n) {
    const double phase = 2 * kPi * 1700 * static_cast<double>(n + 1) / settings.TXRate;
    const double symbol = std::floor(static_cast<double>(n) / samplesPerSymbol);
    const double theta = kPi * (static_cast<double>(n) / samplesPerSymbol - symbol);
    const double expected = symbol == 0 ? -1 : std::cos(theta) * (static_cast<int>(symbol) % 2 == 0 ? 1 : -1);
    if (std::abs(std::sin(phase)) > 0.3) {
      EXPECT_NEAR(out.Samples[n] / std::sin(phase), expected, 1e-4) << "sample " << n;
    }
  }
}

TEST(BpskModulator, SendsEachBitAsAReversalOrASteadyCarrierAndCarriesThePhaseOver) {
  Settings settings = TxSettings(4);
  settings.Channel[1].TxDelay = 20;
  Rig rig(settings);
  const std::string frame = TestFrame(std::string("bpsk \xFF\xFF\x00", 8));
  std::size_t first = 0;
  for (int transmission = 0; transmission < 2; ++transmission) {
    const Rendered out = Transmit(rig, {frame}, Passthrough());
    // A steady carrier keeps the amplitude of the last sample of the reversal before it, which
    // comes up to one sample short of the swing's end.
    const std::vector<int> bits = ReversalBits(FitSymbols(out.Samples, settings, {1700}, first), 1,
                                               std::cos(kPi / BoundaryTime(1, settings)));
    EXPECT_EQ(bits, Expected(TransmissionBits(24, HdlcBits({frame}, 1, 1), 60), bits.size()));
    first += out.Samples.size() + kTaps;  // the carrier went on through the flush
  }
}

// The carrier phase at each symbol boundary, from a least-squares fit of sine and cosine to the
// samples around it, where the shaped amplitudes are nearly flat.
std::vector<double> BoundaryPhases(const std::vector<float>& x, const Settings& settings, double frequency) {
  std::vector<double> phases;
  for (std::size_t j = 1;; ++j) {
    const auto at = static_cast<std::size_t>(std::floor(BoundaryTime(j, settings)));
    if (at + 4 > x.size()) return phases;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t n = at - 2; n <= at + 3; ++n) {
      const double phase = 2 * kPi * frequency * static_cast<double>(n + 1) / settings.TXRate;
      const double s = std::sin(phase), c = std::cos(phase);
      ss += s * s, sc += s * c, cc += c * c, xs += x[n] * s, xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    phases.push_back(std::atan2((xc * ss - xs * sc) / det, (xs * cc - xc * sc) / det));
  }
}

TEST(QpskModulator, LevelPairsTurnTheCarrierByQuarterTurns) {
  Settings settings = TxSettings(10, 44100);
  settings.Channel[1].TxDelay = 20;
  Rig rig(settings);
  const std::string frame = TestFrame(std::string("quadrature \x0F\xF0\x3C\x55\xAA", 16));
  const std::vector<double> phases =
      BoundaryPhases(Transmit(rig, {frame}, Passthrough()).Samples, settings, 1700);
  // Levels after NRZI, two per symbol: (0, 0) keeps the phase, (0, 1) turns it by 90 degrees,
  // (1, 0) by 180, (1, 1) by 270.
  const std::vector<int> levels = NrziLevels(TransmissionBits(48, HdlcBits({frame}, 1, 1), 120));
  std::map<int, int> seen;
  for (std::size_t j = 1; 2 * j < levels.size() && j < phases.size(); ++j) {
    const int quarters = 2 * levels[2 * j - 2] + levels[2 * j - 1];
    ++seen[quarters];
    const double step = std::remainder(phases[j] - phases[j - 1] - quarters * kPi / 2, 2 * kPi);
    EXPECT_LT(std::abs(step), 5 * kPi / 180) << "symbol " << j << ", levels " << quarters;
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(FecModulator, SendsTheBlockFourBitsPerSymbolLowestCarrierFirstAndRestartsItsSigns) {
  Settings settings = TxSettings(11);
  Rig rig(settings);
  const std::string frame = TestFrame("four carriers");
  const std::vector<double> carriers{1700 - 262.5, 1700 - 87.5, 1700 + 87.5, 1700 + 262.5};
  std::size_t first = 0;
  for (int transmission = 0; transmission < 2; ++transmission) {
    const Rendered out = Transmit(rig, {frame}, Passthrough());
    const std::vector<std::vector<CarrierFit>> symbols = FitSymbols(out.Samples, settings, carriers, first);
    // Before the first bit every carrier holds the amplitude -0.35 of the sign +1.
    for (const CarrierFit& fit : symbols.at(0)) EXPECT_NEAR(fit.Steady, -0.35, 1e-3);
    const std::vector<int> bits = ReversalBits(symbols, 0.35, 0.35);
    EXPECT_EQ(bits, Expected(TransmissionBits(160, FecData(frame), 20), bits.size()));
    first += out.Samples.size() + kTaps;
  }
}

// ---------------------------------------------------------------------------------------------
// Filtering, calibration and the playback conversion

// Output j is the transmit filter over modulator samples j .. j + 255: the first 256 samples of
// the transmission are the filter's history.
TEST(ChannelModulator, ThePrimedTransmitFilterRunsOverTheModulatorSamples) {
  for (const int type : {1, 4, 8, 11}) {
    Settings settings = TxSettings(type);
    settings.Channel[1].TxDelay = 30;
    Rig filtered(settings), bare(settings);
    const FirCoefficients h = TransmitFilter(settings);
    const std::vector<std::string> frames{TestFrame("filtered"), TestFrame("twice")};
    const std::vector<float> y = Transmit(filtered, frames, h, kTransmitBlockSamples).Samples;
    const std::vector<float> x = Transmit(bare, frames, Passthrough(), kTransmitBlockSamples).Samples;
    ASSERT_EQ(y.size(), x.size());
    EXPECT_EQ(y.size() % kTransmitBlockSamples, 0u);
    for (std::size_t j = 0; j + kTaps < x.size(); j += 7) {
      double sum = 0;
      for (std::size_t k = 0; k < kTaps; ++k) sum += static_cast<double>(h.Taps()[k]) * x[j + k];
      ASSERT_NEAR(y[j], sum, 1e-5) << "type " << type << " sample " << j;
    }
  }
}

TEST(ChannelModulator, CalibrationSendsSteadyOrAlternatingTonesUntilStopped) {
  struct Case {
    int ModemType;
    CalibrationMode Mode;
    double Frequency;
  };
  for (const Case& c :
       {Case{1, CalibrationMode::kLowTone, 1200}, Case{1, CalibrationMode::kHighTone, 2200},
        Case{4, CalibrationMode::kLowTone, 1100}, Case{11, CalibrationMode::kHighTone, 1962.5}}) {
    Rig rig(TxSettings(c.ModemType));
    const FirCoefficients h = TransmitFilter(rig.settings);
    rig.modulator.SetCalibration(c.Mode);
    rig.modulator.StartTransmission();
    std::vector<float> block(kTransmitBlockSamples);
    for (int i = 0; i < 40; ++i) {
      rig.modulator.FillTxBlock(block, h);
      ASSERT_EQ(rig.modulator.State(), ModulatorState::kFlush);
      // The primed filter gives the steady tone from the first sample on.
      const Tone tone = MeasureTone(block.data(), block.size(), rig.settings.TXRate);
      ASSERT_NEAR(tone.Frequency, c.Frequency, 0.01) << c.ModemType;
      ASSERT_NEAR(tone.Amplitude, 1, 0.02) << c.ModemType;
    }
  }

  Rig rig(TxSettings(1));
  rig.modulator.SetCalibration(CalibrationMode::kBothTones);
  rig.modulator.StartTransmission();
  std::vector<float> samples(50 * kTransmitBlockSamples);
  for (std::size_t at = 0; at < samples.size(); at += kTransmitBlockSamples) {
    rig.modulator.FillTxBlock(std::span(samples).subspan(at, kTransmitBlockSamples), Passthrough());
  }
  const std::vector<int> levels = ToneLevels(SymbolTones(samples, rig.settings), 1200, 2200);
  for (std::size_t j = 0; j < levels.size(); ++j) ASSERT_EQ(levels[j], static_cast<int>(j % 2)) << j;
  EXPECT_EQ(rig.modulator.State(), ModulatorState::kFlush);
}

TEST(ChannelModulator, PlaybackSamplesAreScaledRoundedAndClamped) {
  EXPECT_EQ(PlaybackSample(1.0f), 22000);
  EXPECT_EQ(PlaybackSample(-0.5f), -11000);
  EXPECT_EQ(PlaybackSample(0.00002f), 0);
  EXPECT_EQ(PlaybackSample(1.6f), 32767);
  EXPECT_EQ(PlaybackSample(-1.6f), -32768);
}

}  // namespace
}  // namespace tonegate
