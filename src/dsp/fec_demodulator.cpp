/*
 * Receives the FEC mode: four BPSK carriers around a centre frequency are mixed to baseband sample
 * by sample and filtered at a quarter of the rate. They are normalised by a shared level and
 * tracked by a shared frequency correction. At each symbol end, a clock pulled by a shared energy
 * profile makes every carrier, in order, yield one differentially decided bit into
 * FecBlockReceiver. The receiver looks for a header in a 128-bit register with a tolerant sync
 * match and a checked or repaired length, then collects that many bytes. DecodeFecBlock and
 * FinishFecFrame, helped by FecMemory, turn those bytes into accepted frames.
 */
#include "dsp/fec_demodulator.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "ax25/frame_codec.h"
#include "base/round.h"
#include "dsp/psk_demodulator.h"
#include "dsp/vector_math.h"

namespace tonegate {
namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr std::uint16_t kSyncWord = 0x7E7E;
constexpr std::uint16_t kSyncBitsExamined = 0x7FFF;  // the top bit of the sync word is not looked at
constexpr int kSyncTolerance = 5;                    // fewer differing bits make a candidate
constexpr std::size_t kSmallestFrame = 17;           // shorter decoded frames are ignored
constexpr float kCorrectionWeight = 0.1f;            // the carriers' phase correction averages faster
constexpr double kSymbolsPerSecond = 100;            // on each carrier; 400 bits a second in all

// The weighted sum of the taps inputs of a filter that end at last (exclusive): the FirFilter rule
// for one output.
float FilterOutput(const double* last, const FirCoefficients& h) {
  float y = 0;
  DotProducts(last - h.Size(), h.Wide(), h.Size(), &y, 1);
  return y;
}

}  // namespace

std::optional<std::string> FecBlockReceiver::Push(int bit, TReedSolomon& rs) {
  const std::uint64_t b = bit != 0 ? 1 : 0;
  // A 128-bit register: high_ shifts down by one, its lowest bit moves to the top of low_, and the
  // new bit enters at the top of high_. Bit 0 of low_ is therefore the oldest of the last 128.
  low_ = (low_ >> 1) | (high_ << 63);
  high_ = (high_ >> 1) | (b << 63);
  if (!collecting_) {
    Search(rs);
    return std::nullopt;
  }
  // Bytes are assembled least significant bit first: after 8 bits the first one received sits in
  // bit 0.
  byte_ = static_cast<std::uint8_t>((byte_ >> 1) | (b << 7));
  if (++bitCount_ < 8) return std::nullopt;
  bitCount_ = 0;
  block_ += static_cast<char>(byte_);
  // The block is complete when expected_ bytes, the coded length L, have arrived.
  if (block_.size() < expected_) return std::nullopt;
  collecting_ = false;
  // Clearing the register means no header candidate can be built from the block's own bits; the
  // search starts over on bits received after it.
  low_ = high_ = 0;
  std::string block;
  block.swap(block_);
  return block;
}

void FecBlockReceiver::Search(TReedSolomon& rs) {
  // Seen as 16 bytes, each assembled least significant bit first, the newest bits in the last
  // byte: the header candidate is the last 14 bytes, and its sync word the first two of them.
  const auto syncWord = static_cast<std::uint16_t>(low_ >> 16);
  // Up to 4 of the 15 examined bits may differ. For example, 0x7E6F differs from 0x7E7E in 2 bits
  // and passes, leaving the decision to the header check.
  if (std::popcount(static_cast<unsigned>((syncWord ^ kSyncWord) & kSyncBitsExamined)) >= kSyncTolerance)
    return;
  std::array<std::uint8_t, kFecHeaderLength> header{};
  for (std::size_t t = 0; t < kFecHeaderLength; ++t) {
    // Header byte t is register byte t + 2. Bytes 0..7 lie in low_ and 8..15 in high_, with byte b
    // at bits 8 * (b % 8).
    const std::size_t byte = t + 2;
    const std::uint64_t half = byte < 8 ? low_ : high_;
    header[t] = static_cast<std::uint8_t>(half >> (8 * (byte % 8)));
  }
  const std::optional<std::uint16_t> length = FecHeaderLength(header, rs);
  // A zero length is refused: Push would still collect one byte before comparing sizes.
  if (!length || *length == 0) return;
  collecting_ = true;
  expected_ = *length;
  // The header's last bit is the one just pushed, so the next bit starts the first coded byte.
  bitCount_ = 0;
  block_.clear();
}

void FinishFecFrame(AcceptedFrames& accepted, FecMemory& memory, int receiver, const std::string& frame,
                    int errorTotal, const std::string& blockInfo) {
  if (frame.size() < kSmallestFrame) return;
  if (FcsIsGood(frame)) {
    accepted.AcceptFecFrame(receiver, frame, "Err: " + std::to_string(errorTotal), DecodeMethod::kDirect);
    memory.FecRemember(blockInfo);
    return;
  }
  // The memory is searched before this block is remembered, so only earlier receptions can fill
  // its gaps. The block is remembered even when the repair fails, so it can help a later
  // reception.
  const std::optional<std::string> repaired = memory.FecMemRecover(blockInfo);
  memory.FecRemember(blockInfo);
  if (repaired && FcsIsGood(*repaired) && IsSaneAX25Frame(*repaired)) {
    accepted.AcceptFecFrame(receiver, *repaired, "MEM Err: " + std::to_string(errorTotal), DecodeMethod::kMem);
  }
}

char DecimalSeparator(const std::locale& locale) {
  return std::use_facet<std::numpunct<char>>(locale).decimal_point();
}

char UserDecimalSeparator() {
  try {
    // std::locale("") takes the locale the environment names, and throws runtime_error when that
    // locale does not exist.
    return DecimalSeparator(std::locale(""));
  } catch (const std::runtime_error&) {
    return '.';
  }
}

std::string FecCorrectionLabel(float correction, char decimalSeparator) {
  std::array<char, 32> text{};
  // Prints fixed with one decimal, rounded: 12.34 gives "12.3", and with ',' the label becomes "
  // dF: 12,3". A value such as -0.04 prints as "-0.0".
  const std::to_chars_result result =
      std::to_chars(text.data(), text.data() + text.size(), correction, std::chars_format::fixed, 1);
  std::string number(text.data(), result.ptr);
  if (number == "-0.0") number = "0.0";  // a correction that rounds to nothing has no sign
  std::replace(number.begin(), number.end(), '.', decimalSeparator);
  return " dF: " + number;
}

void FecDemodulator::Demodulate(ReceiveContext& context, TReedSolomon& rs, int receiver,
                                std::span<const float> samples, float centre, bool main) {
  const ChannelFilters& filters = context.Filters;
  const std::size_t n = samples.size();
  const std::size_t firstTaps = filters.Interpolator.Size();
  // The decimated lines feed both LowPass and FecSymbolLowPass, so their history must cover the
  // longer of the two.
  const std::size_t lowTaps = std::max(filters.LowPass.Size(), filters.FecSymbolLowPass.Size());
  // There is one decimated value for each of the samples 0, 4, 8, ...: 1000 samples give 250 and
  // 1001 give 251.
  const std::size_t decimated = (n + kFecDecimation - 1) / kFecDecimation;

  std::array<double*, kFecCarriers> mixedI{}, mixedQ{}, decimatedI{}, decimatedQ{};
  for (std::size_t k = 0; k < kFecCarriers; ++k) {
    Carrier& c = carriers_[k];
    // The per-position arrays are sized on the first run and kept.
    if (c.I.empty()) {
      c.I.resize(kFecSymbolPositions);
      c.Q.resize(kFecSymbolPositions);
      c.Magnitude.resize(kFecSymbolPositions);
    }
    mixedI[k] = c.MixedI.Extend(firstTaps, n);
    mixedQ[k] = c.MixedQ.Extend(firstTaps, n);
    decimatedI[k] = c.DecimatedI.Extend(lowTaps, decimated);
    decimatedQ[k] = c.DecimatedQ.Extend(lowTaps, decimated);
  }

  if (main) context.Dcd.StartBuffer();
  const double radiansPerHz = 2 * std::numbers::pi / context.RXRate;
  // Symbol phase per decimated step: at 12000 samples a second, 100 * 4 / 12000 = 1/30, so a
  // symbol spans 30 decimated steps, or 120 samples.
  const auto symbolStep = static_cast<float>(kSymbolsPerSecond * kFecDecimation / context.RXRate);
  for (std::size_t j = 0; j < n; ++j) {
    const float x = samples[j];
    // The decimated steps run at the samples 0, 4, 8, ... of every buffer.
    const bool decimate = j % kFecDecimation == 0;
    const std::size_t m = j / kFecDecimation;
    for (std::size_t k = 0; k < kFecCarriers; ++k) {
      Carrier& c = carriers_[k];
      // Each carrier's oscillator follows the correction as the carriers before it left it.
      c.Phase += static_cast<float>(radiansPerHz * (centre + correction_ + kFecCarrierOffsets[k]));
      // A single subtraction wraps the phase as long as one step stays below 2pi, that is, for
      // carrier frequencies below RXRate.
      if (c.Phase > kTwoPi) c.Phase -= kTwoPi;
      mixedI[k][firstTaps + j] = x * std::sin(c.Phase);
      mixedQ[k][firstTaps + j] = x * std::cos(c.Phase);
      if (!decimate) continue;
      // The first-stage filter runs only where a decimated value is needed, on the taps values
      // that end before index firstTaps + j.
      decimatedI[k][lowTaps + m] = FilterOutput(mixedI[k] + firstTaps + j, filters.Interpolator);
      decimatedQ[k][lowTaps + m] = FilterOutput(mixedQ[k] + firstTaps + j, filters.Interpolator);
      DecimatedStep(context, c, decimatedI[k] + lowTaps + m, decimatedQ[k] + lowTaps + m);
    }
    if (!decimate) continue;
    // position_ counts the values each carrier stored for this symbol. It stops at the array's
    // last index, so an overlong symbol keeps overwriting that position.
    if (position_ < kFecSymbolPositions - 1) ++position_;
    phase_ += symbolStep;
    if (phase_ >= 1) SymbolEnd(context, rs, receiver, main);
  }

  // These calls pair with the Extend calls above, using the same lengths.
  for (Carrier& c : carriers_) {
    c.MixedI.Advance(firstTaps, n);
    c.MixedQ.Advance(firstTaps, n);
    c.DecimatedI.Advance(lowTaps, decimated);
    c.DecimatedQ.Advance(lowTaps, decimated);
  }
}

void FecDemodulator::DecimatedStep(ReceiveContext& context, Carrier& c, const double* lineI,
                                   const double* lineQ) {
  const ChannelFilters& filters = context.Filters;
  // LowPass gives the pair kept for the bit decision; FecSymbolLowPass gives the pair used only
  // for the frequency error.
  float i = FilterOutput(lineI, filters.LowPass);
  float q = FilterOutput(lineQ, filters.LowPass);
  float s = FilterOutput(lineI, filters.FecSymbolLowPass);
  float t = FilterOutput(lineQ, filters.FecSymbolLowPass);
  float magnitude = std::sqrt(i * i + q * q);
  // The level rises with weight 0.01 and falls with 0.0025, so it follows a rising signal four
  // times faster than a fading one.
  level_ = magnitude > level_ ? 0.99f * level_ + 0.01f * magnitude : 0.9975f * level_ + 0.0025f * magnitude;
  // Only a level above 1 divides, so weak signals are never amplified: with level 4, i = 2 becomes
  // 0.5.
  if (level_ > 1) {
    i /= level_;
    q /= level_;
    s /= level_;
    t /= level_;
    magnitude /= level_;
  }

  // The rotation of the symbol low-pass output: positive when the carrier lies below its oscillator.
  const float error = (s - c.S2) * c.T1 - (t - c.T2) * c.S1;
  c.S2 = c.S1;
  c.T2 = c.T1;
  c.S1 = s;
  c.T1 = t;
  // The correction is shared by all carriers. It moves against the error by 0.07 per unit and
  // stays within a tenth of ModemBaud, e.g. ±30 Hz at 300.
  const float limit = 0.1f * static_cast<float>(context.ModemBaud);
  correction_ = std::clamp(correction_ - 0.07f * error, -limit, limit);

  // Values are stored at the current position; Demodulate advances position_ after every carrier
  // has stepped.
  c.I[position_] = i;
  c.Q[position_] = q;
  c.Magnitude[position_] = magnitude;
}

void FecDemodulator::SymbolEnd(ReceiveContext& context, TReedSolomon& rs, int receiver, bool main) {
  const std::size_t positions = position_;
  for (Carrier& c : carriers_) {
    float best = 0;
    std::size_t peak = 0;
    for (std::size_t j = 0; j < positions; ++j) {
      // energy_ is shared: the four carriers update it in turn, and each carrier takes the peak of
      // the profile just after its own update.
      const float e = 0.95f * energy_[j] + 0.05f * c.Magnitude[j];
      energy_[j] = e;
      if (e > best) {
        best = e;
        peak = j;
      }
    }
    // The four carriers share the clock: each pulls it a quarter of a single carrier's step.
    const float where = positions > 1 ? static_cast<float>(peak) / static_cast<float>(positions - 1) : 0.0f;
    phase_ += 0.25f * ClockCorrection(where, context.Timing.Divisor);
    if (main) context.Dcd.Vote(static_cast<int>(peak), context.DCDThreshold);

    // The bit comes from the phase change between this symbol's peak pair and the previous
    // symbol's pair, so no absolute carrier phase is needed.
    const float delta = PhaseChange(c.I[peak], c.Q[peak], c.PreviousI, c.PreviousQ);
    c.PreviousI = c.I[peak];
    c.PreviousQ = c.Q[peak];
    const int bit = BpskDecide(delta, c.Correction, kCorrectionWeight);
    if (main) context.Dcd.Preamble(bit);
    // Bits enter the block receiver carrier by carrier, so each symbol adds four consecutive bits
    // to the stream.
    if (std::optional<std::string> block = blocks_.Push(bit, rs)) {
      const DecodedFecBlock decoded = DecodeFecBlock(*block, rs);
      FinishFecFrame(context.Accepted, memory_, receiver, decoded.Frame, decoded.ErrorTotal, decoded.BlockInfo);
    }
  }

  // Positions a short symbol did not reach decay too.
  const auto nominal = static_cast<std::size_t>(Round(context.RXRate / (kSymbolsPerSecond * kFecDecimation)));
  // At 12000 samples a second, nominal is 30. A symbol that ends after 28 positions decays
  // positions 28..35, which it did not update, so stale energy there cannot keep winning.
  if (positions <= nominal) {
    const std::size_t last = std::min(nominal + 5, kFecSymbolPositions - 1);
    for (std::size_t j = positions; j <= last; ++j) energy_[j] *= 0.95f;
  }
  position_ = 0;
  // Subtracting 1 instead of zeroing keeps the overshoot, so the clock does not lose each symbol's
  // rounding.
  phase_ -= 1;
}

}  // namespace tonegate
