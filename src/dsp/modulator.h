#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "config/settings.h"
#include "dsp/filters.h"
#include "dsp/fx25.h"
#include "dsp/g3ruh.h"
#include "dsp/hdlc_transmit.h"

namespace tonegate {

inline constexpr std::size_t kTransmitBlockSamples = 512;  // TXBufSamples

// The playback side writes modulator samples as 16-bit values: 1.0 becomes 22000.
inline constexpr float kPlaybackScale = 22000;
std::int16_t PlaybackSample(float value);

// Progress of a channel's transmission.
enum class ModulatorState : std::uint8_t {
  kStart = 0,
  kPreamble = 1,
  kTail = 2,
  kComplete = 3,
  kData = 4,
  kFlush = 5,
};

// Calibration tones replace the modulator while the calibration window keys a channel.
enum class CalibrationMode : std::uint8_t { kOff = 0, kLowTone = 1, kHighTone = 2, kBothTones = 3 };

// Renders a channel's transmissions into audio: preamble, the frames of the transmit list
// through the HDLC framing, tail and a flush of the transmit band-pass filter, for the AFSK,
// BPSK, QPSK, four-carrier FEC and 9600-baud baseband families. With FX25 set, the frames of
// every family but the FEC mode go out as FX.25 codewords (plain when too long for one). Carrier
// phases, the BPSK sign and amplitude and the alternating preamble bit carry over from one
// transmission to the next.
class ChannelModulator {
 public:
  ChannelModulator(const Settings& settings, int channel, TxFrameSource& source,
                   FecBlockBuilder buildFecBlock);
  // The frame wrapper refers to the modulator itself.
  ChannelModulator(const ChannelModulator&) = delete;
  ChannelModulator& operator=(const ChannelModulator&) = delete;

  // Playback opened for a new transmission.
  void StartTransmission() { state_ = ModulatorState::kStart; }
  ModulatorState State() const { return state_; }

  void SetCalibration(CalibrationMode mode) { calibration_ = mode; }
  CalibrationMode Calibration() const { return calibration_; }

  // The next out.size() samples of the transmission (at most kMaxFirBlock), filtered by the
  // channel's transmit band-pass filter (its coefficients are passed in, so a redesign takes
  // effect at once).
  void FillTxBlock(std::span<float> out, const FirCoefficients& transmitFilter);

  // One unfiltered sample of the modulator, and of the calibration tones.
  float ModulateSample();
  float CalibrationSample();

 private:
  static constexpr std::size_t kCarriers = 4;

  const ChannelSettings& Channel() const { return settings_.Channel[channel_]; }
  ModemFamily Family() const { return Channel().ModemClass; }
  void StartSymbols();
  std::uint32_t PhaseBits(std::uint32_t milliseconds, bool preamble) const;
  int PhaseBit(std::uint32_t& count, bool preamble, ModulatorState next);
  int GetBit();
  void SymbolBoundary();
  bool AdvanceSymbolPhase();
  float AfskSample();

  const Settings& settings_;
  int channel_;
  TxFrameSource& source_;
  FecBlockBuilder buildFecBlock_;
  Fx25Codec fx25_;
  FrameWrapper wrap_;
  HdlcTransmitter framing_;

  ModulatorState state_ = ModulatorState::kComplete;
  CalibrationMode calibration_ = CalibrationMode::kOff;
  float phase_ = 0;  // carrier phase φ, radians
  std::array<float, kCarriers> fecPhase_{};
  float symbolPhase_ = 0;  // θ, 0..π over one symbol
  int level_ = 0;          // NRZI level
  // BPSK: the steady amplitude is -sign; a reversal swings it through zero over one symbol.
  float sign_ = 1;
  float amplitude_ = -1;
  bool transition_ = false;
  // QPSK
  int quadrant_ = 0;  // w
  std::array<float, 2> qpskSign_{1, 1};
  std::array<float, 2> qpskPrevious_{1, 1};
  // FEC
  std::array<float, kCarriers> fecSign_{1, 1, 1, 1};
  std::array<float, kCarriers> fecPrevious_{1, 1, 1, 1};
  // G3RUH: the scrambled NRZI level as a baseband sign, swinging like a BPSK reversal on a change.
  G3ruhScrambler scrambler_;
  float baseSign_ = 1;
  float basePrevious_ = 1;

  std::uint32_t preambleCount_ = 0;
  std::uint32_t tailCount_ = 0;
  int lastAlternating_ = 0;  // the first alternating bit ever sent is 1
  std::uint16_t flushCount_ = 0;
  FirState filterState_;
  std::vector<float> unfiltered_;
  std::vector<float> primed_;
};

}  // namespace tonegate
