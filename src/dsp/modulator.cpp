#include "dsp/modulator.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "base/round.h"
#include "dsp/filters.h"

namespace tonegate {
namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::size_t kTransmitTaps = kTransmitFilterTaps;  // also the length of the flush
constexpr std::array<float, 4> kFecOffsets{-262.5f, -87.5f, 87.5f, 262.5f};

void Advance(float& phase, double step) {
  phase += static_cast<float>(step);
  if (phase > kTwoPi) phase -= kTwoPi;
}

// Steady at -sign; after a sign change a half-cosine swing from the old level to the new one.
float ShapedAmplitude(float theta, float sign, float previous) {
  return sign != previous ? std::cos(theta) * sign : -sign;
}

}  // namespace

ChannelModulator::ChannelModulator(const Settings& settings, int channel, TxFrameSource& source,
                                   FecBlockBuilder buildFecBlock)
    : settings_(settings),
      channel_(channel),
      source_(source),
      buildFecBlock_(std::move(buildFecBlock)) {}

std::uint32_t ChannelModulator::BitCount(std::uint32_t milliseconds) const {
  return static_cast<std::uint32_t>(Round(static_cast<double>(milliseconds) * Channel().TXBaud / 1000.0));
}

int ChannelModulator::PatternBit(int pattern, std::uint32_t k, std::uint32_t n, bool preamble) {
  switch (pattern) {
    case 1:
      lastAlternating_ = 1 - lastAlternating_;
      return lastAlternating_;
    case 2: {
      // The preamble ends on a whole flag; the tail starts on one.
      const std::uint32_t position = preamble ? (k + 8 - n % 8) % 8 : k % 8;
      return (0x7E >> position) & 1;
    }
    default:
      return 0;
  }
}

int ChannelModulator::PreambleBit() {
  const ChannelSettings& c = Channel();
  std::uint32_t milliseconds = c.TxDelay;
  if (Family() == ModemFamily::kQpsk) milliseconds = 2u * c.TxDelay;
  if (Family() == ModemFamily::kFec) milliseconds = c.TxDelay >= 400 ? 4u * c.TxDelay : 1600u;
  const std::uint32_t n = BitCount(milliseconds);
  if (preambleCount_ >= n) {
    state_ = ModulatorState::kData;
    return -1;
  }
  const int pattern = Family() == ModemFamily::kAfsk ? settings_.Diddles : 0;
  return PatternBit(pattern, preambleCount_++, n, true);
}

int ChannelModulator::TailBit() {
  const ChannelSettings& c = Channel();
  std::uint32_t milliseconds = c.TxTail;
  if (Family() == ModemFamily::kQpsk) milliseconds = 2u * c.TxTail;
  if (Family() == ModemFamily::kFec) milliseconds = 4u * c.TxTail;
  const std::uint32_t n = BitCount(milliseconds);
  if (tailCount_ >= n) {
    state_ = ModulatorState::kFlush;
    return -1;
  }
  const int pattern = Family() == ModemFamily::kAfsk ? settings_.Diddles : 0;
  return PatternBit(pattern, tailCount_++, n, false);
}

// Each source that has run out moves the state on without a bit, so the next source answers
// in the same call; when none answers (end of the tail, the flush) the bit is 0.
int ChannelModulator::GetBit() {
  int bit = -1;
  if (state_ == ModulatorState::kStart) {
    preambleCount_ = 0;
    state_ = ModulatorState::kPreamble;
  }
  if (state_ == ModulatorState::kPreamble) bit = PreambleBit();
  if (bit < 0 && state_ == ModulatorState::kTail) bit = TailBit();
  if (bit < 0 && state_ == ModulatorState::kData) {
    const HdlcTransmitter::Bit next =
        framing_.NextTxBit(channel_, Family() == ModemFamily::kFec, source_, buildFecBlock_);
    bit = next.Value;
    if (next.DataEnded) {
      tailCount_ = 0;
      state_ = ModulatorState::kTail;
    }
  }
  return bit < 0 ? 0 : bit;
}

void ChannelModulator::SymbolBoundary() {
  switch (Family()) {
    case ModemFamily::kAfsk:
      if (GetBit() == 0) level_ ^= 1;
      break;
    case ModemFamily::kBpsk:
      transition_ = GetBit() == 0;
      if (transition_) sign_ = -sign_;
      break;
    case ModemFamily::kQpsk: {
      if (GetBit() == 0) level_ ^= 1;
      const int first = level_;
      if (GetBit() == 0) level_ ^= 1;
      quadrant_ = (quadrant_ + 2 * first + level_) % 4;
      qpskPrevious_ = qpskSign_;
      constexpr std::array<std::array<float, 2>, 4> kSigns{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
      qpskSign_ = kSigns[static_cast<std::size_t>(quadrant_)];
      break;
    }
    case ModemFamily::kFec:
      fecPrevious_ = fecSign_;
      for (float& sign : fecSign_) {
        if (GetBit() == 0) sign = -sign;
      }
      break;
  }
}

float ChannelModulator::AfskSample(double c) {
  const ChannelSettings& ch = Channel();
  const double frequency = level_ == 0 ? ch.TXFreq + ch.TXShift / 2.0 : ch.TXFreq - ch.TXShift / 2.0;
  float gain = 1;
  if (ch.TXBaud > 600 && ((ch.HiToneRaise < 0 && level_ == 0) || (ch.HiToneRaise > 0 && level_ == 1))) {
    gain = ch.HiToneGain;
  }
  Advance(phase_, c * frequency);
  return gain * std::sin(phase_);
}

float ChannelModulator::ModulateSample() {
  const ChannelSettings& ch = Channel();
  const double c = 2.0 * std::numbers::pi / settings_.TXRate;
  float sample = 0;
  switch (Family()) {
    case ModemFamily::kAfsk:
      sample = AfskSample(c);
      break;
    case ModemFamily::kBpsk:
      if (transition_) amplitude_ = std::cos(symbolPhase_) * sign_;
      Advance(phase_, c * ch.TXFreq);
      sample = amplitude_ * std::sin(phase_);
      break;
    case ModemFamily::kQpsk: {
      const float i = ShapedAmplitude(symbolPhase_, qpskSign_[0], qpskPrevious_[0]);
      const float q = ShapedAmplitude(symbolPhase_, qpskSign_[1], qpskPrevious_[1]);
      Advance(phase_, c * ch.TXFreq);
      sample = 0.7071f * (i * std::sin(phase_) + q * std::cos(phase_));
      break;
    }
    case ModemFamily::kFec:
      for (std::size_t k = 0; k < kCarriers; ++k) {
        Advance(fecPhase_[k], c * (ch.TXFreq + kFecOffsets[k]));
        sample += ShapedAmplitude(symbolPhase_, fecSign_[k], fecPrevious_[k]) * std::sin(fecPhase_[k]);
      }
      sample *= 0.35f;
      break;
  }

  symbolPhase_ += static_cast<float>(std::numbers::pi * ch.TXBaud / settings_.TXRate);
  if (symbolPhase_ > kPi) {
    symbolPhase_ -= kPi;
    SymbolBoundary();
  }
  if (state_ == ModulatorState::kFlush && ++flushCount_ == kTransmitTaps) {
    flushCount_ = 0;
    state_ = ModulatorState::kComplete;
  }
  return sample;
}

float ChannelModulator::CalibrationSample() {
  switch (calibration_) {
    case CalibrationMode::kLowTone:
      level_ = 1;
      break;
    case CalibrationMode::kHighTone:
      level_ = 0;
      break;
    case CalibrationMode::kBothTones:
      symbolPhase_ += static_cast<float>(std::numbers::pi * Channel().TXBaud / settings_.TXRate);
      if (symbolPhase_ > kPi) {
        symbolPhase_ -= kPi;
        level_ ^= 1;
      }
      break;
    case CalibrationMode::kOff:
      break;
  }
  return AfskSample(2.0 * std::numbers::pi / settings_.TXRate);
}

void ChannelModulator::FillTxBlock(std::span<float> out, const FirCoefficients& transmitFilter) {
  const bool calibrating = calibration_ != CalibrationMode::kOff;
  if (state_ == ModulatorState::kStart) {
    symbolPhase_ = 0;
    level_ = 0;
    if (!calibrating) {
      quadrant_ = 0;
      qpskSign_ = qpskPrevious_ = {1, 1};
      fecSign_ = fecPrevious_ = {1, 1, 1, 1};
      framing_.Reset();
    }
    // The first samples of the transmission become the filter's history.
    unfiltered_.resize(kTransmitTaps);
    discarded_.resize(kTransmitTaps);
    for (float& s : unfiltered_) s = calibrating ? CalibrationSample() : ModulateSample();
    FirFilter(unfiltered_, filterState_, transmitFilter, discarded_);
    if (calibrating) state_ = ModulatorState::kFlush;
  }
  unfiltered_.resize(out.size());
  for (float& s : unfiltered_) s = calibrating ? CalibrationSample() : ModulateSample();
  FirFilter(unfiltered_, filterState_, transmitFilter, out);
}

}  // namespace tonegate
