#include "dsp/modulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/round.h"

namespace tonegate {
namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::array<float, 4> kFecOffsets{-262.5f, -87.5f, 87.5f, 262.5f};
constexpr std::uint8_t kFlag = 0x7E;

void Advance(float& phase, double step) {
  phase += static_cast<float>(step);
  if (phase > kTwoPi) phase -= kTwoPi;
}

// Steady at -sign; after a sign change a half-cosine swing from the old level to the new one.
float ShapedAmplitude(float theta, float sign, float previous) {
  return sign != previous ? std::cos(theta) * sign : -sign;
}

}  // namespace

std::int16_t PlaybackSample(float value) {
  // A filter overshoot must not wrap round into a click of the opposite sign.
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(Round(value * kPlaybackScale), -32768, 32767));
}

ChannelModulator::ChannelModulator(const Settings& settings, int channel, TxFrameSource& source,
                                   FecBlockBuilder buildFecBlock)
    : settings_(settings),
      channel_(channel),
      source_(source),
      buildFecBlock_(std::move(buildFecBlock)),
      wrap_([this](const std::string& frame) -> std::optional<std::string> {
        if (Family() == ModemFamily::kFec) return buildFecBlock_(frame);
        if (Channel().FX25 != 0) return fx25_.Wrap(frame, Channel().FX25);
        return std::nullopt;
      }) {}

// QPSK sends two bits and the FEC mode four per symbol, so their preamble and tail have two and
// four times the bits to last as long; the FEC preamble lasts at least 400 ms.
std::uint32_t ChannelModulator::PhaseBits(std::uint32_t milliseconds, bool preamble) const {
  switch (Family()) {
    case ModemFamily::kQpsk:
      milliseconds *= 2;
      break;
    case ModemFamily::kFec:
      milliseconds = preamble && milliseconds < 400 ? 1600 : 4 * milliseconds;
      break;
    default:
      break;
  }
  return static_cast<std::uint32_t>(Round(static_cast<double>(milliseconds) * Channel().TXBaud / 1000.0));
}

// The next bit of the preamble or the tail, or -1 when it is complete and the state has moved on.
int ChannelModulator::PhaseBit(std::uint32_t& count, bool preamble, ModulatorState next) {
  const std::uint32_t n =
      PhaseBits(preamble ? Channel().ActiveTxDelay() : Channel().ActiveTxTail(), preamble);
  if (count >= n) {
    state_ = next;
    return -1;
  }
  const std::uint32_t k = count++;
  // The 9600-baud preamble is flags, as its receivers expect.
  const int pattern = Family() == ModemFamily::kAfsk    ? settings_.Diddles
                      : Family() == ModemFamily::kG3ruh ? 2
                                                        : 0;
  switch (pattern) {
    case 1:
      lastAlternating_ ^= 1;
      return lastAlternating_;
    case 2:
      // The preamble ends with a whole flag, the tail starts with one.
      return (kFlag >> (preamble ? (k + 8 - n % 8) % 8 : k % 8)) & 1;
    default:
      return 0;
  }
}

// The sources in the order preamble, tail, data: one that has run out moves the state on, so
// the first data bit follows the last preamble bit at the same boundary. When no source answers
// (the end of the tail, the flush) the bit is 0.
int ChannelModulator::GetBit() {
  if (state_ == ModulatorState::kStart) {
    preambleCount_ = 0;
    state_ = ModulatorState::kPreamble;
  }
  int bit = -1;
  if (state_ == ModulatorState::kPreamble) bit = PhaseBit(preambleCount_, true, ModulatorState::kData);
  if (state_ == ModulatorState::kTail) bit = PhaseBit(tailCount_, false, ModulatorState::kFlush);
  if (state_ == ModulatorState::kData) {
    const HdlcTransmitter::Bit next = framing_.NextTxBit(channel_, source_, wrap_);
    bit = next.Value;
    if (next.DataEnded) {
      tailCount_ = 0;
      state_ = ModulatorState::kTail;
    }
  }
  return std::max(bit, 0);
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
      // Both bits through NRZI; the levels (L1, L2) turn the carrier by 2 L1 + L2 quarter turns.
      if (GetBit() == 0) level_ ^= 1;
      const int first = level_;
      if (GetBit() == 0) level_ ^= 1;
      quadrant_ = (quadrant_ + 2 * first + level_) % 4;
      constexpr std::array<std::array<float, 2>, 4> kSigns{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
      qpskPrevious_ = qpskSign_;
      qpskSign_ = kSigns[static_cast<std::size_t>(quadrant_)];
      break;
    }
    case ModemFamily::kFec:
      fecPrevious_ = fecSign_;
      for (float& sign : fecSign_) {
        if (GetBit() == 0) sign = -sign;
      }
      break;
    case ModemFamily::kG3ruh:
      if (GetBit() == 0) level_ ^= 1;
      basePrevious_ = baseSign_;
      baseSign_ = scrambler_.Next(level_) != 0 ? 1.0f : -1.0f;
      break;
  }
}

// θ advances by one sample; true when a symbol ends.
bool ChannelModulator::AdvanceSymbolPhase() {
  symbolPhase_ += static_cast<float>(std::numbers::pi * Channel().TXBaud / settings_.TXRate);
  if (symbolPhase_ <= kPi) return false;
  symbolPhase_ -= kPi;
  return true;
}

float ChannelModulator::AfskSample() {
  const ChannelSettings& ch = Channel();
  // Level 1 is the lower tone; HiToneRaise lowers the low tone (positive) or the high one
  // (negative), above 600 baud only.
  const double frequency = level_ == 0 ? ch.TXFreq + ch.TXShift / 2.0 : ch.TXFreq - ch.TXShift / 2.0;
  const bool lowered =
      ch.TXBaud > 600 && ((ch.HiToneRaise < 0 && level_ == 0) || (ch.HiToneRaise > 0 && level_ == 1));
  Advance(phase_, 2 * std::numbers::pi * frequency / settings_.TXRate);
  return (lowered ? ch.HiToneGain : 1.0f) * std::sin(phase_);
}

float ChannelModulator::ModulateSample() {
  const double c = 2 * std::numbers::pi / settings_.TXRate;
  const double carrier = c * Channel().TXFreq;
  float sample = 0;
  switch (Family()) {
    case ModemFamily::kAfsk:
      sample = AfskSample();
      break;
    case ModemFamily::kBpsk:
      if (transition_) amplitude_ = std::cos(symbolPhase_) * sign_;
      Advance(phase_, carrier);
      sample = amplitude_ * std::sin(phase_);
      break;
    case ModemFamily::kQpsk: {
      const float i = ShapedAmplitude(symbolPhase_, qpskSign_[0], qpskPrevious_[0]);
      const float q = ShapedAmplitude(symbolPhase_, qpskSign_[1], qpskPrevious_[1]);
      Advance(phase_, carrier);
      sample = 0.7071f * (i * std::sin(phase_) + q * std::cos(phase_));
      break;
    }
    case ModemFamily::kFec:
      for (std::size_t k = 0; k < kCarriers; ++k) {
        Advance(fecPhase_[k], carrier + c * kFecOffsets[k]);
        sample += ShapedAmplitude(symbolPhase_, fecSign_[k], fecPrevious_[k]) * std::sin(fecPhase_[k]);
      }
      sample *= 0.35f;
      break;
    case ModemFamily::kG3ruh:
      sample = ShapedAmplitude(symbolPhase_, baseSign_, basePrevious_);
      break;
  }

  if (AdvanceSymbolPhase()) SymbolBoundary();
  if (state_ == ModulatorState::kFlush && ++flushCount_ == kTransmitFilterTaps) {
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
      if (AdvanceSymbolPhase()) level_ ^= 1;
      break;
    case CalibrationMode::kOff:
      break;
  }
  return AfskSample();
}

// What a transmission starts from; the carrier phases, the BPSK sign, amplitude and transition
// and the alternating pattern carry over from the last one.
void ChannelModulator::StartSymbols() {
  symbolPhase_ = 0;
  level_ = 0;
  quadrant_ = 0;
  qpskSign_ = qpskPrevious_ = {1, 1};
  fecSign_ = fecPrevious_ = {1, 1, 1, 1};
  // A transmission cut short in its flush must not shorten the next one's.
  flushCount_ = 0;
  framing_.Reset();
}

void ChannelModulator::FillTxBlock(std::span<float> out, const FirCoefficients& transmitFilter) {
  const bool calibrating = calibration_ != CalibrationMode::kOff;
  const auto next = [&] { return calibrating ? CalibrationSample() : ModulateSample(); };
  if (state_ == ModulatorState::kStart) {
    StartSymbols();
    // The first samples of the transmission become the filter's history: the output starts with
    // the signal rather than with the filter's rise, and the flush at the end makes up for them.
    unfiltered_.resize(kTransmitFilterTaps);
    primed_.resize(kTransmitFilterTaps);
    for (float& s : unfiltered_) s = next();
    FirFilter(unfiltered_, filterState_, transmitFilter, primed_);
    // The tones go on until the calibration window stops them.
    if (calibrating) state_ = ModulatorState::kFlush;
  }
  unfiltered_.resize(out.size());
  for (float& s : unfiltered_) s = next();
  FirFilter(unfiltered_, filterState_, transmitFilter, out);
}

}  // namespace tonegate
