#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "config/settings.h"
#include "dsp/accepted_frames.h"
#include "dsp/carrier_detect.h"
#include "dsp/demodulator.h"
#include "dsp/fec_demodulator.h"
#include "dsp/filters.h"
#include "dsp/g3ruh_demodulator.h"
#include "dsp/reed_solomon.h"

namespace tonegate {

inline constexpr std::size_t kReceiveBlockSamples = 512;  // RXBufSamples

// A receiver of the fan and the centre frequency it demodulates around.
struct FanEntry {
  int Receiver = 0;
  float Centre = 0;

  bool operator==(const FanEntry&) const = default;
};

// The emphasis variants a receiver runs, in order; the last run is the main one, which feeds the
// carrier detect. With PreEmphasisAll: 6 dB, 12 dB, de-emphasis when chosen, then None.
struct EmphasisRuns {
  std::array<int, kEmphasisVariants> Variants{};
  int Count = 0;
};
EmphasisRuns EmphasisRunsOf(const ChannelSettings& channel);

// The receivers in the order a buffer runs through them: 1..P above the centre, P+1..2P below
// it, and the main receiver 0 last.
std::vector<FanEntry> ReceiverFan(const ChannelSettings& channel);

// Everything one radio channel needs to turn captured samples into frames: its filter set, the
// demodulator instances [variant][receiver], the band-pass states, the carrier detect and the
// frame lists. It reads the settings at every call; the owner keeps them alive.
class ChannelReceiver {
 public:
  ChannelReceiver(const Settings& settings, int channel);

  // Designs every filter of the channel: receive band-pass, transmit, interpolator, low-pass.
  void ApplyFilters();
  // Restarts bit timing, decision averages and frame assembly in every instance.
  void ClearReceivers();
  // A retune (FreqChanged): the receive band-pass filters and the transmit filter.
  void RedesignBandPass();
  // New sample rates (the settings dialog): every filter designed at a rate, all but the
  // interpolator, whose cut-off is a fixed share of the rate.
  void RedesignForRates();

  // One buffer through one receiver (0..16): band-pass, then the demodulator of each emphasis
  // variant in use. main marks the main receiver's run, which feeds the carrier detect.
  void ReceiveBlock(int receiver, float centre, std::span<const float> samples, bool main);
  // The frames of all receivers of this buffer, each distinct frame once, in order.
  std::vector<ReceivedFrame> FinishBuffer();
  // The whole fan over one captured buffer, then FinishBuffer.
  std::vector<ReceivedFrame> ReceiveBuffer(std::span<const float, kReceiveBlockSamples> samples);

  // The channel is busy: most bits of the last buffer voted for a carrier, a preamble was heard,
  // or the main FEC receiver is collecting a block.
  bool CarrierDetected() const;
  // The main FEC receiver's frequency correction dF, Hz.
  float FecCorrection() const { return fec_[0].FrequencyCorrection(); }
  const FecDemodulator& Fec(int receiver) const { return fec_[static_cast<std::size_t>(receiver)]; }
  const CarrierDetect& Dcd() const { return dcd_; }
  // The repaired frames the last buffer's hand-off refused.
  const std::vector<RefusedFrame>& Refused() const { return accepted_.Refused(); }

  const ChannelFilters& Filters() const { return filters_; }
  std::span<const float> TransmitFilter() const { return filters_.Transmit.Taps(); }
  std::size_t TransmitTaps() const { return filters_.Transmit.Size(); }

 private:
  DemodulatorInstance& Instance(int variant, int receiver) {
    return instances_[static_cast<std::size_t>(variant * kMaxReceivers + receiver)];
  }
  void RunVariant(int receiver, int variant, float centre, bool main, std::size_t n, ReceiveContext& context);
  ReceiveContext Context(int receiver);  // the fan's additional receivers may time their bits apart
  // The bit timings of the main receiver and of the fan's others, made again when the settings
  // they come from change.
  const SyncTiming& Timing(bool pair);
  // The 9600-baud fan: one front end, then a slicer per receiver.
  void ReceiveG3ruh(std::span<const float> samples);

  const Settings& settings_;
  int channel_;
  ChannelFilters filters_;
  std::vector<FloatFirState> bandPass_;         // per receiver, shared by its emphasis variants
  std::vector<DemodulatorInstance> instances_;  // [variant][receiver]
  std::vector<FecDemodulator> fec_;             // per receiver
  G3ruhFrontEnd g3ruh_;
  // The FEC decoding of every receiver, used by one at a time and reset before each use.
  TReedSolomon rs_;
  CarrierDetect dcd_;
  AcceptedFrames accepted_;
  Fx25Frames fx25_;
  ReceiveWorkspace work_;
  struct TimingSource {
    float RXRate = 0, AFC = 0;
    std::int32_t PairsAFC = 0;
    bool operator==(const TimingSource&) const = default;
  };
  std::array<SyncTiming, 2> timings_;  // main, pair
  std::array<std::optional<TimingSource>, 2> timingSources_;
  char decimalSeparator_;  // of the user's locale, for the FEC label
};

}  // namespace tonegate
