#pragma once

#include <cstddef>
#include <span>

#include "config/modem_types.h"
#include "dsp/demodulator.h"

namespace tonegate {

// The normaliser of the PSK front ends: the level follows the magnitude a of each pair, quickly
// upwards and slowly downwards, and pairs are scaled down by it once it exceeds 1 (never up).
// Scales i, q and a in place and returns the new level.
float NormalisePairs(float* i, float* q, float* a, std::size_t n, float level);

// The carrier phase change from the previous symbol's pair to this one, in -pi..pi, positive
// for a phase advance.
float PhaseChange(float i, float q, float previousI, float previousQ);

// BPSK: the bit of a phase change after the correction: 1 without a reversal (|delta| < pi/2).
int BpskBit(float corrected);
// Updates the phase correction with a phase change and decides it: the correction moves by
// weight towards the negated distance of delta from the nearest of 0 and +-pi.
inline constexpr float kBpskCorrectionWeight = 0.05f;
int BpskDecide(float delta, float& correction, float weight = kBpskCorrectionWeight);

// QPSK: the two levels of a phase change of k quarter turns, k = 2 first + second.
struct QpskLevels {
  int First = 0;
  int Second = 0;

  bool operator==(const QpskLevels&) const = default;
};
QpskLevels QpskDecide(float delta);

// One buffer of emphasised samples through the BPSK or QPSK demodulator of an instance: mixer at
// the centre frequency, low-pass, interpolation, normaliser, symbol synchronizer, differential
// decision and the byte collector. With main set it feeds the channel's carrier detect.
void PskDemodulate(ReceiveContext& context, DemodulatorInstance& instance, ModemFamily family, int receiver,
                   int variant, std::span<const float> samples, float centre, bool main);

}  // namespace tonegate
