#include "dsp/demodulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/round.h"
#include "dsp/vector_math.h"

namespace tonegate {

SyncTiming MakeSyncTiming(const Settings& settings, bool pair) {
  const float rate = settings.RXRate;
  SyncTiming timing;
  timing.Step = 300.0f / rate;
  // Positions beyond the energy profile never occur; very high rates only cut the decay short.
  timing.Last = static_cast<int>(std::clamp<std::int64_t>(Round(rate / 300.0) + 1, 0, kEnergyPositions - 1));
  // A divisor of zero (AFC 0) would stop the clock; the slowest valid correction is 1.
  const double afc = pair && settings.PairsAFC > 0 ? settings.PairsAFC : settings.AFC;
  timing.Divisor = static_cast<float>(std::max<std::int64_t>(Round(rate / 11025.0 * afc), 1));
  // A bit has 1 / Step values, give or take one.
  timing.FirstLength = static_cast<int>(1 / timing.Step) - 1;
  for (int row = 0; row < SyncTiming::kTabledLengths; ++row) {
    for (int peak = 0; peak < SyncTiming::kTabledPeaks; ++peak) {
      timing.Corrections[static_cast<std::size_t>(row)][static_cast<std::size_t>(peak)] =
          BitEndCorrection(timing.FirstLength + row, peak, timing.Divisor);
    }
  }
  return timing;
}

float ClockCorrection(float where, float divisor) {
  // The choices below are selections rather than branches: in noise they go either way at random.
  const float fraction = where - static_cast<float>(static_cast<int>(where));  // never negative
  // Non-negative floats order as their bit patterns do: the smaller one without a branch.
  const float nearer = std::bit_cast<float>(
      std::min(std::bit_cast<std::uint32_t>(fraction), std::bit_cast<std::uint32_t>(1 - fraction)));
  const float q = 2 * nearer;  // 1 for a peak mid-bit, 0 at the edges
  const float correction = (q - 1) / divisor;  // zero or negative
  // Negative for a peak past mid-bit; the sign is copied, not branched on (a zero correction
  // adds nothing either way).
  return std::copysign(correction, 0.5f - where);
}

float BitEndCorrection(int positions, int peak, float divisor) {
  // Where the peak sits in the bit, 0 at its start and 1 at its end.
  const float where = positions > 1 ? static_cast<float>(peak) / static_cast<float>(positions - 1) : 0.0f;
  return ClockCorrection(where, divisor);
}

void BitSynchronizer::FinishBit(const SyncTiming& timing) {
  for (int k = Position; k <= timing.Last; ++k) Energy[static_cast<std::size_t>(k)] *= 0.95f;
  Phase += timing.Correction(Position, Peak);
  Best = 0;
  Position = 0;
  Phase -= 1;
}

Slicer::Decision Slicer::Slice(float s) {
  if (s > 0) {
    Hi = 0.9f * Hi + 0.1f * s;
  } else {
    Lo = 0.9f * Lo + 0.1f * s;
  }
  const float c = s - (Hi + Lo) / 2;
  Mean = 0.5f * Mean + 0.5f * c;
  const int level = c > 0.5f * Mean ? 1 : 0;
  const int strict = c > 0.75f * Mean ? 1 : 0;
  return {level, strict != level ? strict : (s > 0 ? 1 : 0)};
}

void DemodulatorInstance::Clear() {
  Sync.Clear();
  G3ruh.Clear();
  Afsk.Slice.Hi = 0;
  Afsk.Slice.Lo = 0;
  Levels.Clear();
  Bytes.Clear();
  Fx25.Clear();
}

void ReceiveWorkspace::Reserve(std::size_t n, std::size_t interpolated) {
  for (std::vector<float>* v : {&Band, &EmphasisedOnce, &EmphasisedTwice, &Phase, &Sine, &Cosine, &InPhase,
                                &Quadrature, &Scale, &Discriminated}) {
    if (v->size() < n) v->resize(n);
  }
  for (std::vector<float>* v : {&LowI, &LowQ}) {
    if (v->size() < n + 2) v->resize(n + 2);
  }
  for (std::vector<float>* v : {&Interpolated, &InterpolatedQ, &Magnitude}) {
    if (v->size() < std::max(n, interpolated)) v->resize(std::max(n, interpolated));
  }
}

void ReceiveWorkspace::RunOscillator(float& phase, float step, std::size_t n) {
  // The emphasis variants of a receiver usually run from the same phase: their values are kept.
  if (phase == OscillatorStart && step == OscillatorStep && n == OscillatorLength) {
    phase = OscillatorEnd;
    return;
  }
  OscillatorStart = phase;
  OscillatorStep = step;
  OscillatorLength = n;
  constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
  float* phases = Phase.data();
  float value = phase;
  for (std::size_t j = 0; j < n; ++j) {
    value += step;
    if (value > kTwoPi) value -= kTwoPi;
    phases[j] = value;
  }
  phase = value;
  OscillatorEnd = value;
  SinCos(phases, Sine.data(), Cosine.data(), n);
}

}  // namespace tonegate
