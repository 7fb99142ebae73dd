#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/settings.h"
#include "dsp/vector_math.h"

namespace tonegate {

inline constexpr int kMaxReceivers = 17;  // the main receiver 0 and up to eight pairs
inline constexpr int kInterpolatorTaps = 16;
inline constexpr int kTransmitFilterTaps = 256;
inline constexpr std::size_t kMaxFirBlock = 8192;
inline constexpr double kG3ruhLowPassBits = 3.3;  // the length of the 9600-baud receive filter

// Windowed-sinc low-pass (window 0.53836 - 0.46164 cos), normalised to unity gain at 0 Hz.
std::vector<float> DesignLowPass(int taps, double sampleRate, double cutoff);
// Difference of two unity-gain Hann-windowed low-passes at the upper and the lower edge.
std::vector<float> DesignBandPass(int taps, double low, double high, double sampleRate);

// A coefficient vector, kept also in double and laid out for the dot products.
class FirCoefficients {
 public:
  FirCoefficients() = default;
  explicit FirCoefficients(std::vector<float> taps);

  std::span<const float> Taps() const { return taps_; }
  std::size_t Size() const { return taps_.size(); }
  const double* Wide() const { return wide_.data(); }
  const DotColumns& Columns() const { return columns_; }
  const FloatDotColumns& FloatColumns() const { return floatColumns_; }

 private:
  std::vector<float> taps_;
  std::vector<double> wide_;
  DotColumns columns_;
  FloatDotColumns floatColumns_;
};

// The inputs that preceded the next block at one place where a filter runs. It belongs to the user
// of the filter, so several signals can share one coefficient vector. When the filter's length
// changes, the most recent inputs are kept. T is the precision the filter's sums run in.
template <class T>
class BasicFirState {
 public:
  // Makes room for a block of n inputs right after the last taps inputs and returns where that
  // history starts; the block goes to the taps positions after it.
  T* Extend(std::size_t taps, std::size_t n);
  // After a block of n inputs: its last taps inputs become the history.
  void Advance(std::size_t taps, std::size_t n);

 private:
  std::vector<T> line_;  // the history, then room for the block being filtered
  std::size_t history_ = 0;
};
using FirState = BasicFirState<double>;
// For the receive band-pass and the AFSK low-pass, whose sums run in single precision.
using FloatFirState = BasicFirState<float>;

// y[j] = sum of h[k] * z[j + k] over z = (state, x): every output uses the taps inputs before x[j],
// one sample of delay beyond the group delay. x and y have the same length, at most kMaxFirBlock.
// The sums run in double precision, or in single precision with a FloatFirState.
void FirFilter(std::span<const float> x, FirState& state, const FirCoefficients& h, std::span<float> y);
void FirFilter(std::span<const float> x, FloatFirState& state, const FirCoefficients& h, std::span<float> y);

// The state of an interpolation stage: the last inputs, and room for its per-phase coefficients.
class InterpolatorState {
 public:
  InterpolatorState() = default;

 private:
  friend void Interpolate(std::span<const float>, int, InterpolatorState&, const FirCoefficients&,
                          std::span<float>);
  FirState inputs_;
  PolyphaseColumns columns_;
};

// The interpolation stage: each input repeated factor times, then filtered as by FirFilter. y holds
// factor * x.size() values. Computed per output phase, where the repeated inputs share their
// coefficients' sum (the same result to single precision, with a quarter of the work at 4x).
void Interpolate(std::span<const float> x, int factor, InterpolatorState& state, const FirCoefficients& h,
                 std::span<float> y);

// One first-difference pre-emphasis stage: previous input minus the current one.
class EmphasisStage {
 public:
  void Apply(const float* x, float* y, std::size_t n);

 private:
  float previous_ = 0;
};

// The de-emphasis variant's stage: y = Gain (x[n] + Middle x[n-1] + x[n-2]), a gain that falls
// across the band so that the modem's upper tone comes out 6 dB weaker than the lower one. It
// evens out audio whose upper tone arrives louder, as the first-difference stages do for a louder
// lower tone.
struct DeEmphasisTaps {
  float Gain = 0.25f;
  float Middle = 2;  // -2 cos of the zeros' frequency
};

// The stage for tones at centre -/+ shift / 2, with unity gain at the centre. For tones closer
// together than about 500 Hz the tilt is smaller (about 2.7 dB at 300 baud), so that the zeros of
// the stage stay 500 Hz above the upper tone.
DeEmphasisTaps DesignDeEmphasis(double centre, double shift, double sampleRate);

class DeEmphasisStage {
 public:
  void Apply(const DeEmphasisTaps& taps, const float* x, float* y, std::size_t n);

 private:
  float previous_ = 0;  // x[n-1]
  float older_ = 0;     // x[n-2]
};

// The interpolation factor of a modem type (index into kModemTypes): the synchronizers then see
// RXRate / 300 values per symbol.
std::uint16_t InterpFactor(std::uint32_t modemType);

// Centre frequency of a receiver of the fan: 0 at the centre, 1..P above it, P+1..2P below it.
float ReceiverCentre(const ChannelSettings& channel, float centre, int receiver);
// The number of receivers of the channel's fan, 2P + 1.
int ReceiverCount(const ChannelSettings& channel);

// The filters one channel owns.
struct ChannelFilters {
  std::array<FirCoefficients, kMaxReceivers> ReceiveBandPass;
  FirCoefficients Transmit;
  FirCoefficients Interpolator;
  FirCoefficients LowPass;
  FirCoefficients FecSymbolLowPass;
  DeEmphasisTaps DeEmphasis;
  std::uint16_t InterpFactor = 1;
};

// The receive band-pass filters of the fan and the de-emphasis stage, both around centre.
void BuildReceiveFilters(ChannelFilters& filters, const Settings& settings, int channel, float centre,
                         int width);
// Width TXBPF around TXFreq at TXRate; a low-pass of width TXBPF for the baseband modem.
void BuildTransmitFilter(ChannelFilters& filters, const Settings& settings, int channel);
void BuildInterpolator(ChannelFilters& filters, const Settings& settings, int channel);
void BuildLowPassFilters(ChannelFilters& filters, const Settings& settings, int channel, int width);

}  // namespace tonegate
