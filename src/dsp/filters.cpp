#include "dsp/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/round.h"
#include "dsp/vector_math.h"

namespace tonegate {
namespace {

// The FEC mode's low-pass cut-offs stay below this share of the decimated Nyquist frequency.
constexpr double kHighestCutoffShare = 0.9;

// The de-emphasis stage's zeros lie at least this far above the upper tone, Hz.
constexpr double kDeEmphasisZeroDistance = 500;

// Windowed sinc with unity gain at 0 Hz; the window is a0 - a1 cos(2 pi i / M).
std::vector<double> WindowedSinc(int taps, double omega, double a0, double a1) {
  std::vector<double> h(static_cast<std::size_t>(taps));
  const double m = taps - 1;
  const double centre = m / 2;
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    const double window = a0 - a1 * std::cos(2 * std::numbers::pi * i / m);
    const double t = i - centre;
    const double value = (t == 0 ? omega : std::sin(omega * t) / t) * window;
    h[static_cast<std::size_t>(i)] = value;
    sum += value;
  }
  for (double& value : h) value /= sum;
  return h;
}

// Band edges below 1 Hz are raised to 1 Hz, then edges above half the rate lowered to it.
double ClampEdge(double edge, double sampleRate) {
  return std::min(std::max(edge, 1.0), sampleRate / 2);
}

FirCoefficients BandPassAround(int taps, double centre, int width, double sampleRate) {
  const double low = ClampEdge(centre - width / 2.0, sampleRate);
  const double high = ClampEdge(centre + width / 2.0, sampleRate);
  return FirCoefficients(DesignBandPass(taps, low, high, sampleRate));
}

}  // namespace

std::vector<float> DesignLowPass(int taps, double sampleRate, double cutoff) {
  const std::vector<double> h =
      WindowedSinc(taps, 2 * std::numbers::pi * cutoff / sampleRate, 0.53836, 0.46164);
  return {h.begin(), h.end()};
}

std::vector<float> DesignBandPass(int taps, double low, double high, double sampleRate) {
  const std::vector<double> a = WindowedSinc(taps, 2 * std::numbers::pi * low / sampleRate, 0.5, 0.5);
  const std::vector<double> b = WindowedSinc(taps, 2 * std::numbers::pi * high / sampleRate, 0.5, 0.5);
  std::vector<float> h(a.size());
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>(b[i] - a[i]);
  return h;
}

FirCoefficients::FirCoefficients(std::vector<float> taps)
    : taps_(std::move(taps)), wide_(taps_.begin(), taps_.end()), columns_(wide_), floatColumns_(wide_) {}

template <class T>
T* BasicFirState<T>::Extend(std::size_t taps, std::size_t n) {
  if (line_.size() < taps + n) line_.resize(taps + n);
  if (history_ != taps) {
    // Keep the newest inputs at the end of the new history; older places start at zero.
    const std::size_t kept = std::min(history_, taps);
    std::memmove(line_.data() + (taps - kept), line_.data() + (history_ - kept), kept * sizeof(T));
    std::fill_n(line_.begin(), taps - kept, T{0});
    history_ = taps;
  }
  return line_.data();
}

template <class T>
void BasicFirState<T>::Advance(std::size_t taps, std::size_t n) {
  std::copy(line_.begin() + static_cast<std::ptrdiff_t>(n),
            line_.begin() + static_cast<std::ptrdiff_t>(n + taps), line_.begin());
}

template class BasicFirState<double>;
template class BasicFirState<float>;

namespace {

template <class T, class Columns>
void FilterBlock(std::span<const float> x, BasicFirState<T>& state, std::size_t taps, const Columns& columns,
                 std::span<float> y) {
  T* line = state.Extend(taps, x.size());
  std::copy(x.begin(), x.end(), line + taps);
  ColumnDotProducts(line, columns, y.data(), x.size());
  state.Advance(taps, x.size());
}

}  // namespace

void FirFilter(std::span<const float> x, FirState& state, const FirCoefficients& h, std::span<float> y) {
  FilterBlock(x, state, h.Size(), h.Columns(), y);
}

void FirFilter(std::span<const float> x, FloatFirState& state, const FirCoefficients& h, std::span<float> y) {
  FilterBlock(x, state, h.Size(), h.FloatColumns(), y);
}

void Interpolate(std::span<const float> x, int factor, InterpolatorState& state, const FirCoefficients& h,
                 std::span<float> y) {
  const std::size_t taps = h.Size();
  const auto d = static_cast<std::size_t>(factor);
  const std::size_t n = x.size();
  if (taps == 0) {
    std::fill(y.begin(), y.end(), 0.0f);
    return;
  }
  // The repeated sequence of the last `kept` inputs covers the filter's whole history.
  const std::size_t kept = (taps + d - 1) / d;
  const std::size_t offset = kept * d - taps;
  double* line = state.inputs_.Extend(kept, n);
  std::copy(x.begin(), x.end(), line + kept);

  // Output q*d + r meets input u[q + g] (u = history, then x) through the taps k with
  // (offset + r + k) div d == g.
  state.columns_.Assign({h.Wide(), taps}, d, offset);
  PolyphaseDotProducts(line, state.columns_, y.data(), n);
  state.inputs_.Advance(kept, n);
}

void EmphasisStage::Apply(const float* x, float* y, std::size_t n) {
  if (n == 0) return;
  y[0] = previous_ - x[0];
  for (std::size_t j = 1; j < n; ++j) y[j] = x[j - 1] - x[j];
  previous_ = x[n - 1];
}

DeEmphasisTaps DesignDeEmphasis(double centre, double shift, double sampleRate) {
  const double w = 2 * std::numbers::pi / sampleRate;
  const double low = std::cos(w * std::max(centre - shift / 2, 0.0));
  const double high = std::cos(w * std::min(centre + shift / 2, sampleRate / 2));
  // |H| = 2 cos(w f) - 2 c for c below cos(w f): the ratio 2 between the tones needs
  // low - c = 2 (high - c). Below -1, the zeros leave the unit circle; the ratio still holds.
  constexpr double kRatio = 2;  // 6 dB
  double c = high < low ? (kRatio * high - low) / (kRatio - 1) : -1.0;
  // Tones close together (300 baud) would need zeros just above the band, where the gain then
  // falls so steeply that the noise below the lower tone rules the discriminator: there the zeros
  // stay a distance above the upper tone, and the tilt is smaller than 6 dB.
  const double nearestZero = centre + shift / 2 + kDeEmphasisZeroDistance;
  if (c > -1 && nearestZero < sampleRate / 2) c = std::min(c, std::cos(w * nearestZero));
  const double atCentre = std::abs(2 * std::cos(w * centre) - 2 * c);
  DeEmphasisTaps taps;
  taps.Middle = static_cast<float>(-2 * c);
  taps.Gain = static_cast<float>(atCentre > 1e-6 ? 1 / atCentre : 1.0);
  return taps;
}

void DeEmphasisStage::Apply(const DeEmphasisTaps& taps, const float* x, float* y, std::size_t n) {
  float x1 = previous_;
  float x2 = older_;
  for (std::size_t j = 0; j < n; ++j) {
    const float x0 = x[j];
    y[j] = taps.Gain * (x0 + taps.Middle * x1 + x2);
    x2 = x1;
    x1 = x0;
  }
  previous_ = x1;
  older_ = x2;
}

std::uint16_t InterpFactor(std::uint32_t modemType) {
  static constexpr std::array<std::uint16_t, kModemTypeCount> kFactors{1, 4, 2, 8, 4, 2, 1, 8, 8, 6, 4, 4, 1};
  return modemType < kFactors.size() ? kFactors[modemType] : 1;
}

float ReceiverCentre(const ChannelSettings& channel, float centre, int receiver) {
  const int pairs = channel.NRRcvrPairs;
  const auto shift = static_cast<float>(channel.RcvrShift);
  if (receiver == 0) return centre;
  if (receiver <= pairs) return centre + static_cast<float>(receiver) * shift;
  return centre - static_cast<float>(receiver - pairs) * shift;
}

int ReceiverCount(const ChannelSettings& channel) {
  return 2 * std::min<int>(channel.NRRcvrPairs, (kMaxReceivers - 1) / 2) + 1;
}

void BuildReceiveFilters(ChannelFilters& filters, const Settings& settings, int channel, float centre,
                         int width) {
  const ChannelSettings& c = settings.Channel[channel];
  for (int receiver = 0; receiver < ReceiverCount(c); ++receiver) {
    filters.ReceiveBandPass[static_cast<std::size_t>(receiver)] =
        BandPassAround(c.BPFTap, ReceiverCentre(c, centre, receiver), width, settings.RXRate);
  }
  filters.DeEmphasis = DesignDeEmphasis(centre, c.ModemShift, settings.RXRate);
}

void BuildTransmitFilter(ChannelFilters& filters, const Settings& settings, int channel) {
  const ChannelSettings& c = settings.Channel[channel];
  // A baseband signal has no band around a centre: its filter is a low-pass of the width.
  filters.Transmit = c.ModemClass == ModemFamily::kG3ruh
                         ? FirCoefficients(DesignLowPass(kTransmitFilterTaps, settings.TXRate, c.TXBPF))
                         : BandPassAround(kTransmitFilterTaps, c.TXFreq, c.TXBPF, settings.TXRate);
}

void BuildInterpolator(ChannelFilters& filters, const Settings& settings, int channel) {
  filters.InterpFactor = InterpFactor(settings.Channel[channel].ModemType);
  const auto cutoff = static_cast<double>(Round(settings.RXRate / (2.0 * filters.InterpFactor)));
  filters.Interpolator = FirCoefficients(DesignLowPass(kInterpolatorTaps, settings.RXRate, cutoff));
}

void BuildLowPassFilters(ChannelFilters& filters, const Settings& settings, int channel, int width) {
  const ChannelSettings& c = settings.Channel[channel];
  if (c.ModemClass == ModemFamily::kFec) {
    const double rate = static_cast<double>(settings.RXRate) / InterpFactor(c.ModemType);
    // A width allowed at the capture rate can lie beyond half the decimated rate, where the
    // design would fold back into a filter that passes the wrong band.
    const double highest = kHighestCutoffShare * rate / 2;
    filters.LowPass = FirCoefficients(DesignLowPass(c.LPFTap, rate, std::min<double>(width, highest)));
    filters.FecSymbolLowPass = FirCoefficients(DesignLowPass(c.LPFTap, rate, std::min<double>(c.ModemBaud, highest)));
  } else if (c.ModemClass == ModemFamily::kG3ruh) {
    // Close to a matched filter for the bits: about three bits long at any rate, whatever LPFTap.
    const auto taps = static_cast<int>(Round(kG3ruhLowPassBits * settings.RXRate / c.ModemBaud));
    filters.LowPass = FirCoefficients(DesignLowPass(std::max(taps, 2), settings.RXRate, width));
  } else {
    filters.LowPass = FirCoefficients(DesignLowPass(c.LPFTap, settings.RXRate, width));
  }
}

}  // namespace tonegate
