#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/accepted_frames.h"
#include "dsp/demodulator.h"
#include "dsp/fec_block.h"
#include "dsp/reed_solomon.h"

namespace tonegate {

inline constexpr int kFecCarriers = 4;
// Carrier offsets from the centre frequency, carrier 1 (the first bit of a symbol) lowest.
inline constexpr std::array<float, kFecCarriers> kFecCarrierOffsets{-262.5f, -87.5f, 87.5f, 262.5f};
inline constexpr int kFecDecimation = 4;
inline constexpr std::size_t kFecSymbolPositions = 1024;

// The bit level of the FEC receiver: a register of the last 128 bits, the error-tolerant search
// for a block header in it, and the collection of the block's coded bytes.
class FecBlockReceiver {
 public:
  // One received bit. Returns the block's coded bytes when this bit completes a block.
  std::optional<std::string> Push(int bit, TReedSolomon& rs);

  // Collecting a block: from its header until its last byte.
  bool Collecting() const { return collecting_; }
  std::uint16_t Expected() const { return expected_; }

 private:
  void Search(TReedSolomon& rs);

  std::uint64_t low_ = 0;  // the register's oldest 64 bits; the newest bit enters at the top of high_
  std::uint64_t high_ = 0;
  bool collecting_ = false;
  std::uint8_t byte_ = 0;
  int bitCount_ = 0;
  std::uint16_t expected_ = 0;  // L
  std::string block_;
};

// Checks and delivers a decoded frame of a receiver: frames of 16 bytes or fewer are ignored; a
// good frame is labelled "Err: " and the error total; a bad one may be rebuilt from the memory's
// earlier receptions ("MEM Err: "). The block info is remembered either way.
void FinishFecFrame(AcceptedFrames& accepted, FecMemory& memory, int receiver, const std::string& frame,
                    int errorTotal, const std::string& blockInfo);

// The decimal separator of a locale's number punctuation, and that of the user's locale ('.' when
// the environment names none that exists).
char DecimalSeparator(const std::locale& locale);
char UserDecimalSeparator();
// " dF: " and the frequency correction in Hz with one decimal.
std::string FecCorrectionLabel(float correction, char decimalSeparator);

// The receive state of one FEC receiver: four differential BPSK carriers with a common symbol
// clock, a common frequency correction and a common amplitude level, the block receiver and the
// memory of earlier blocks.
class FecDemodulator {
 public:
  // One buffer of band-passed samples. Decoded frames go to context.Accepted; with main set the
  // channel's carrier detect is fed.
  void Demodulate(ReceiveContext& context, TReedSolomon& rs, int receiver, std::span<const float> samples,
                  float centre, bool main);

  float FrequencyCorrection() const { return correction_; }  // dF, Hz
  bool BlockInProgress() const { return blocks_.Collecting(); }
  const FecMemory& Memory() const { return memory_; }

 private:
  struct Carrier {
    float Phase = 0;
    FirState MixedI, MixedQ;               // full rate, for the first-stage filter
    FirState DecimatedI, DecimatedQ;       // for the low-pass and the symbol low-pass
    float S1 = 0, T1 = 0, S2 = 0, T2 = 0;  // the two previous symbol low-pass outputs
    std::vector<float> I, Q, Magnitude;    // per position of the current symbol
    float PreviousI = 0, PreviousQ = 0;
    float Correction = 0;  // epsilon, radians
  };

  void DecimatedStep(ReceiveContext& context, Carrier& carrier, const double* lineI, const double* lineQ);
  void SymbolEnd(ReceiveContext& context, TReedSolomon& rs, int receiver, bool main);

  std::array<Carrier, kFecCarriers> carriers_;
  float correction_ = 0;  // dF
  float level_ = 0;       // G
  float phase_ = 0;       // theta, one symbol is 1.0
  std::size_t position_ = 0;
  std::array<float, kFecSymbolPositions> energy_{};
  FecBlockReceiver blocks_;
  FecMemory memory_;
};

}  // namespace tonegate
