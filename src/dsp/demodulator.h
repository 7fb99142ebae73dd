#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "dsp/accepted_frames.h"
#include "dsp/bit_recovery.h"
#include "dsp/carrier_detect.h"
#include "dsp/filters.h"
#include "dsp/fx25_receiver.h"
#include "dsp/g3ruh.h"
#include "dsp/hdlc_receiver.h"

namespace tonegate {

inline constexpr std::size_t kEnergyPositions = 1024;

// The pull on the bit clock at a bit end, to be added to the bit phase, for a peak at where =
// peak / (positions - 1) of the bit: none for a peak mid-bit; a late peak delays the next bit
// end, an early one advances it.
float ClockCorrection(float where, float divisor);
// The same for a bit of `positions` values whose energy peaked at position peak.
float BitEndCorrection(int positions, int peak, float divisor);

// The bit clock's constants at the current receive rate.
struct SyncTiming {
  float Step = 0;     // bit phase per value: 300 / RXRate, since every type sees RXRate / 300 values a bit
  int Last = 0;       // L: the last position that decays with every bit
  float Divisor = 1;  // K: how slowly the clock follows the energy peak

  // BitEndCorrection for the usual bit lengths, looked up: its two divisions sit in the bit
  // clock's chain at every bit of every receiver.
  static constexpr int kTabledLengths = 3;
  static constexpr int kTabledPeaks = 64;
  int FirstLength = 0;
  std::array<std::array<float, kTabledPeaks>, kTabledLengths> Corrections{};

  float Correction(int positions, int peak) const {
    const int row = positions - FirstLength;
    if (row >= 0 && row < kTabledLengths && peak >= 0 && peak < kTabledPeaks) {
      return Corrections[static_cast<std::size_t>(row)][static_cast<std::size_t>(peak)];
    }
    return BitEndCorrection(positions, peak, Divisor);
  }
};

// pair: for an additional receiver of the fan, which follows PairsAFC when it is set.
SyncTiming MakeSyncTiming(const Settings& settings, bool pair = false);

// The energy-peak bit synchronizer: the value of each bit is taken where the long-term energy
// profile of the bit period peaks, and the bit clock is pulled so that the peak sits mid-bit.
struct BitSynchronizer {
  std::array<float, kEnergyPositions> Energy{};
  std::uint8_t Position = 0;  // i, position within the current bit
  float Best = 0;
  int Peak = 0;     // p, the position of the best energy of the bit
  float Phase = 0;  // theta; one bit is 1.0

  // Runs count values: energyOf(j) is the energy of value j; onBest(j) receives the value at the
  // greatest energy of a bit (at the bit end, or at the end of the run while the bit goes on);
  // onBit(peak) runs at every bit end, after the clock correction.
  template <class EnergyOf, class OnBest, class OnBit>
  void Run(std::size_t count, const SyncTiming& timing, EnergyOf&& energyOf, OnBest&& onBest, OnBit&& onBit) {
    float* energy = Energy.data();
    const float step = timing.Step;
    std::size_t j = 0;
    std::size_t bestIndex = count;  // the bit's best value, while it lies in this run
    while (j < count) {
      // The values up to the bit end, kept in registers: nothing inside calls out.
      std::uint8_t position = Position;
      float best = Best;
      int peak = Peak;
      float phase = Phase;
      bool ended = false;
      while (j < count && !ended) {
        const float e = 0.95f * energy[position] + 0.05f * energyOf(j);
        energy[position] = e;
        if (e > best) {
          best = e;
          peak = position;
          bestIndex = j;
        }
        ++position;
        phase += step;
        ended = phase >= 1;
        ++j;
      }
      Position = position;
      Best = best;
      Peak = peak;
      Phase = phase;
      if (!ended) break;
      if (bestIndex < count) onBest(bestIndex);
      bestIndex = count;
      FinishBit(timing);
      onBit(peak);
    }
    if (bestIndex < count) onBest(bestIndex);
  }

  // The bit end: the decay of the positions the bit did not reach, the clock correction, restart.
  void FinishBit(const SyncTiming& timing);
  void Clear() {
    Phase = 0;
    Position = 0;
  }
};

// The AFSK slicer: adaptive levels, and an alternative decision for the doubtful bits.
struct Slicer {
  float Hi = 0;    // average of the positive peak values
  float Lo = 0;    // average of the negative ones
  float Mean = 0;  // average of the centred value
  int PreviousLevel = 0;

  struct Decision {
    int Level = 0;
    int Alternative = 0;
  };
  Decision Slice(float s);
};

// The PSK front end and decision state of an instance.
struct PskFrontEnd {
  float Phase = 0;  // oscillator, radians in 0..2pi
  FirState InPhase;
  FirState Quadrature;
  InterpolatorState InterpolatorI;
  InterpolatorState InterpolatorQ;
  float Level = 0;                     // G, the normaliser's amplitude level
  float SampleI = 0, SampleQ = 0;      // the baseband pair at the symbol's best position
  float PreviousI = 0, PreviousQ = 0;  // the previous symbol's pair
  float Correction = 0;                // epsilon, the BPSK phase correction in radians
  int PreviousLevel = 0;               // the QPSK NRZI level
};

struct AfskFrontEnd {
  float Phase = 0;      // oscillator, radians in 0..2pi
  float Amplitude = 0;  // the limiter's average
  FloatFirState InPhase;
  FloatFirState Quadrature;
  float A1 = 0, A2 = 0, B1 = 0, B2 = 0;  // the low-pass outputs of the two previous samples
  InterpolatorState Interpolator;
  float PeakValue = 0;  // the synchronizer input at the bit's best position
  Slicer Slice;
};

// The whole receive state of one chain: channel, emphasis variant and receiver. Whichever family
// the channel runs uses it.
struct DemodulatorInstance {
  std::array<EmphasisStage, 2> Emphasis;
  DeEmphasisStage DeEmphasis;
  AfskFrontEnd Afsk;
  PskFrontEnd Psk;
  G3ruhSlicer G3ruh;
  BitSynchronizer Sync;
  LevelCollector Levels;
  ByteCollector Bytes;
  BitMemory Memory;
  Fx25Collector Fx25;

  // A new modem setting: bit timing, decision averages and frame assembly start afresh.
  void Clear();
};

// Working arrays of one channel's receivers, reused by every run so that the sample loops never
// allocate. The oscillator values are kept, since the emphasis variants of a receiver usually
// run with the same phases.
struct ReceiveWorkspace {
  std::vector<float> Band, EmphasisedOnce, EmphasisedTwice, Phase, Sine, Cosine, InPhase, Quadrature, Scale,
      LowI, LowQ, Discriminated, Interpolated, InterpolatedQ, Magnitude;
  float OscillatorStart = -1;
  float OscillatorStep = 0;
  float OscillatorEnd = 0;
  std::size_t OscillatorLength = 0;

  void Reserve(std::size_t n, std::size_t interpolated);
  // Sine and Cosine of n oscillator phases from phase on, phase advancing by step (wrapped to
  // 0..2pi); phase becomes the last one.
  void RunOscillator(float& phase, float step, std::size_t n);
};

// What a demodulator run uses besides its instance.
struct ReceiveContext {
  const ChannelFilters& Filters;
  float RXRate;
  SyncTiming Timing;
  std::uint16_t DCDThreshold;
  LevelFrameRules Rules;
  CarrierDetect& Dcd;
  AcceptedFrames& Accepted;
  ReceiveWorkspace& Work;
  std::uint16_t ModemBaud = 300;  // bounds the FEC frequency correction
  Fx25Frames* Fx25 = nullptr;     // FX.25 blocks go here; without, none are looked for

  // One NRZI-decoded bit of an instance for its FX.25 collector.
  void Fx25Bit(DemodulatorInstance& instance, int bit) {
    if (Fx25 != nullptr) instance.Fx25.Push(bit, *Fx25, Rules.RawPktMinLen);
  }
};

}  // namespace tonegate
