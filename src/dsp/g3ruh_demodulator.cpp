#include "dsp/g3ruh_demodulator.h"

#include <cmath>

#include "base/round.h"
#include "dsp/filters.h"

namespace tonegate {
namespace {

// The level tracking: a new peak (or valley) is followed within about two bits, an old one fades
// over about a thousand (0.1 s), so neither a noise spike nor a run of equal bits moves the middle
// far, while the next station's offset is taken up within its preamble.
constexpr float kAttackBits = 2;
constexpr float kDecayBits = 1000;
// The bit clock moves a tenth of the way to each transition it sees.
constexpr float kClockGain = 0.1f;
// A bit this close to the threshold (of a peak-to-peak level of 1) is doubtful for "SINGLE".
constexpr float kDoubtful = 0.05f;
// Transitions are voted on in steps of 1/36 bit, the resolution the carrier detect has with the
// AFSK modems at 11025 Hz, so that DCDThreshold means the same.
constexpr float kDcdPositionsPerBit = 36;

}  // namespace

void G3ruhFrontEnd::Run(std::span<const float> samples, const FirCoefficients& lowPass, float bitsPerSample,
                        std::span<float> out) {
  FirFilter(samples, lowPass_, lowPass, out);
  const float attack = 1 - std::exp(-bitsPerSample / kAttackBits);
  const float decay = 1 - std::exp(-bitsPerSample / kDecayBits);
  float peak = peak_;
  float valley = valley_;
  for (float& v : out) {
    const float x = v;
    peak += (x > peak ? attack : decay) * (x - peak);
    valley += (x < valley ? attack : decay) * (x - valley);
    const float range = peak - valley;
    v = range > 0 ? (x - 0.5f * (peak + valley)) / range : 0.0f;
  }
  peak_ = peak;
  valley_ = valley;
}

float G3ruhThreshold(const ChannelSettings& channel, int receiver) {
  return ReceiverCentre(channel, 0, receiver) / 1000.0f;
}

void G3ruhDemodulate(ReceiveContext& context, DemodulatorInstance& instance, int receiver,
                     std::span<const float> levelled, float threshold, bool main) {
  G3ruhSlicer& s = instance.G3ruh;
  LevelFrameRules rules = context.Rules;
  rules.Scrambled = true;
  const auto onFrame = [&](const BitString& levels, const BitString& alternative, int startLevel) {
    if (std::optional<DecodedFrame> decoded =
            DecodeLevelFrame(levels, alternative, startLevel, rules, instance.Memory)) {
      context.Accepted.AcceptFrame(receiver, 0, decoded->Frame, decoded->Method);
    }
  };
  const float step = static_cast<float>(context.ModemBaud) / context.RXRate;
  if (main) context.Dcd.StartBuffer();
  float previous = s.Previous;
  float phase = s.Phase;
  for (const float v : levelled) {
    const float d = v - threshold;
    phase += step;
    if (phase >= 1) {
      phase -= 1;
      // The bit's value where the clock passed, between the last two values.
      const float value = d - (d - previous) * (phase / step);
      const int level = s.Descrambler.Next(value > 0 ? 1 : 0);
      const int doubtful = std::fabs(value) < kDoubtful ? 1 : 0;
      const int b = level == s.PreviousLevel ? 1 : 0;
      s.PreviousLevel = level;
      if (main) context.Dcd.Preamble(b);
      context.Fx25Bit(instance, b);
      // The alternative marks the doubtful bit; "SINGLE" inverts what it spoils after descrambling.
      instance.Levels.Push(level, level ^ doubtful, b, onFrame);
    }
    if ((d > 0) != (previous > 0)) {
      // Where the clock stood when the signal crossed the threshold; it belongs at 0.5.
      float at = phase - (1 - previous / (previous - d)) * step;
      if (at < 0) at += 1;
      if (main) context.Dcd.Vote(static_cast<int>(Round(at * kDcdPositionsPerBit)), context.DCDThreshold);
      phase -= kClockGain * (at - 0.5f);
    }
    previous = d;
  }
  s.Previous = previous;
  s.Phase = phase;
}

}  // namespace tonegate
