/*
 * Turns one radio channel's captured buffers into decoded frames. A buffer visits every receiver
 * of the fan, the main receiver 0 last. Each receiver band-passes it and then runs it through one
 * demodulator instance per emphasis variant, or through the FEC or 9600-baud path. All runs share
 * one workspace, carrier detect and accepted-frame list, which FinishBuffer turns into the
 * buffer's distinct frames.
 */
#include "dsp/channel_receiver.h"

#include <algorithm>

#include "config/settings_io.h"
#include "dsp/afsk_demodulator.h"
#include "dsp/psk_demodulator.h"

namespace tonegate {

// When the count is 1 or less the loop adds nothing and the fan holds only receiver 0.
std::vector<FanEntry> ReceiverFan(const ChannelSettings& channel) {
  std::vector<FanEntry> fan;
  const int count = ReceiverCount(channel);
  for (int receiver = 1; receiver < count; ++receiver) {
    fan.push_back({receiver, ReceiverCentre(channel, channel.RXFreq, receiver)});
  }
  // Appended last, so the main receiver's run, which feeds the carrier detect, follows the others.
  fan.push_back({0, channel.RXFreq});
  return fan;
}

EmphasisRuns EmphasisRunsOf(const ChannelSettings& channel) {
  // The chosen emphasis is capped at kDeEmphasisVariant. In the all-variants cases the
  // unemphasised variant 0 comes last and so becomes the main run.
  if (channel.PreEmphasisAll == 0) return {{std::min<int>(channel.PreEmphasisDB, kDeEmphasisVariant)}, 1};
  if (channel.PreEmphasisAll == kAllWithDeEmphasis) return {{1, 2, kDeEmphasisVariant, 0}, 4};
  return {{1, 2, 0}, 3};
}

// One instance per variant and receiver, addressed as variant × kMaxReceivers + receiver.
// Band-pass states and FEC demodulators are one per receiver.
ChannelReceiver::ChannelReceiver(const Settings& settings, int channel)
    : settings_(settings),
      channel_(channel),
      bandPass_(kMaxReceivers),
      instances_(static_cast<std::size_t>(kEmphasisVariants * kMaxReceivers)),
      fec_(kMaxReceivers),
      decimalSeparator_(UserDecimalSeparator()) {}

void ChannelReceiver::ApplyFilters() {
  RedesignBandPass();
  BuildInterpolator(filters_, settings_, channel_);
  BuildLowPassFilters(filters_, settings_, channel_, settings_.Channel[channel_].LPF);
}

void ChannelReceiver::ClearReceivers() {
  for (DemodulatorInstance& instance : instances_) instance.Clear();
}

void ChannelReceiver::RedesignBandPass() {
  const ChannelSettings& c = settings_.Channel[channel_];
  BuildReceiveFilters(filters_, settings_, channel_, c.RXFreq, c.BPF);
  BuildTransmitFilter(filters_, settings_, channel_);
}

void ChannelReceiver::RedesignForRates() {
  RedesignBandPass();
  BuildLowPassFilters(filters_, settings_, channel_, settings_.Channel[channel_].LPF);
}

// Index 0 serves receiver 0 and index 1 the others. A timing is rebuilt only when RXRate, AFC or
// PairsAFC changed since it was made, and the empty optional forces a build on first use.
const SyncTiming& ChannelReceiver::Timing(bool pair) {
  const auto index = static_cast<std::size_t>(pair);
  const TimingSource source{settings_.RXRate, settings_.AFC, settings_.PairsAFC};
  if (timingSources_[index] != source) {
    timings_[index] = MakeSyncTiming(settings_, pair);
    timingSources_[index] = source;
  }
  return timings_[index];
}

// The context holds references to this channel's shared state, so every run of a buffer updates
// the same carrier detect, frame lists and workspace.
ReceiveContext ChannelReceiver::Context(int receiver) {
  const ChannelSettings& c = settings_.Channel[channel_];
  return {filters_,
          settings_.RXRate,
          Timing(receiver != 0),
          settings_.DCDThreshold,
          {settings_.RawPktMinLen, c.BitRecovery == 1, c.MEMRecovery},
          dcd_,
          accepted_,
          work_,
          c.ModemBaud,
          // The FEC mode's blocks are its own.
          c.ModemClass == ModemFamily::kFec ? nullptr : &fx25_};
}

void ChannelReceiver::ReceiveBlock(int receiver, float centre, std::span<const float> samples, bool main) {
  // A receiver outside the filter and state arrays is ignored.
  if (receiver < 0 || receiver >= kMaxReceivers) return;
  const ChannelSettings& c = settings_.Channel[channel_];
  const auto r = static_cast<std::size_t>(receiver);
  const std::size_t n = samples.size();
  work_.Reserve(n, n * filters_.InterpFactor);
  // Each receiver keeps its own filter history, so the interleaved receivers do not disturb one
  // another.
  FirFilter(samples, bandPass_[r], filters_.ReceiveBandPass[r], {work_.Band.data(), n});

  ReceiveContext context = Context(receiver);
  if (c.ModemClass == ModemFamily::kFec) {
    // Once per receiver, without emphasis variants.
    fec_[r].Demodulate(context, rs_, receiver, {work_.Band.data(), n}, centre, main);
    return;
  }
  // For example, all variants with de-emphasis run 6 dB, 12 dB, de-emphasis and then none. Only
  // that last run of receiver 0 feeds the carrier detect.
  const EmphasisRuns runs = EmphasisRunsOf(c);
  for (int run = 0; run < runs.Count; ++run) {
    const bool last = run == runs.Count - 1;
    RunVariant(receiver, runs.Variants[static_cast<std::size_t>(run)], centre, main && last, n, context);
  }
}

void ChannelReceiver::RunVariant(int receiver, int variant, float centre, bool main, std::size_t n,
                                 ReceiveContext& context) {
  DemodulatorInstance& instance = Instance(variant, receiver);
  // Variant e < 3 is e cascaded first-difference stages on the band-passed samples.
  const float* input = work_.Band.data();
  // De-emphasis reads the band-passed samples once through its own filter state.
  if (variant == kDeEmphasisVariant) {
    instance.DeEmphasis.Apply(filters_.DeEmphasis, input, work_.EmphasisedOnce.data(), n);
    input = work_.EmphasisedOnce.data();
  } else {
    // Variant 2: stage 0 writes EmphasisedOnce, and stage 1 reads it and writes EmphasisedTwice.
    // Variant 0 skips the loop and demodulates Band directly.
    for (int stage = 0; stage < variant; ++stage) {
      float* output = stage == 0 ? work_.EmphasisedOnce.data() : work_.EmphasisedTwice.data();
      instance.Emphasis[static_cast<std::size_t>(stage)].Apply(input, output, n);
      input = output;
    }
  }
  const ModemFamily family = settings_.Channel[channel_].ModemClass;
  if (family == ModemFamily::kAfsk) {
    AfskDemodulate(context, instance, receiver, variant, {input, n}, centre, main);
  } else {
    PskDemodulate(context, instance, family, receiver, variant, {input, n}, centre, main);
  }
}

void ChannelReceiver::ReceiveG3ruh(std::span<const float> samples) {
  const std::size_t n = samples.size();
  // This path does not interpolate, so n values suffice everywhere.
  work_.Reserve(n, n);
  const std::span<float> levelled(work_.Band.data(), n);
  const ChannelSettings& c = settings_.Channel[channel_];
  // One shared front end levels the buffer into Band, and every fan receiver slices that same
  // output. The rate argument is bits per sample.
  g3ruh_.Run(samples, filters_.LowPass, c.ModemBaud / settings_.RXRate, levelled);
  // Context(0) gives every receiver of this path the main receiver's timing.
  ReceiveContext context = Context(0);
  // Each receiver uses its variant-0 instance and its own threshold; only receiver 0 feeds the
  // carrier detect.
  for (const FanEntry& entry : ReceiverFan(c)) {
    G3ruhDemodulate(context, Instance(0, entry.Receiver), entry.Receiver, levelled,
                    G3ruhThreshold(c, entry.Receiver), entry.Receiver == 0);
  }
}

std::vector<ReceivedFrame> ChannelReceiver::FinishBuffer() {
  const ChannelSettings& c = settings_.Channel[channel_];
  std::array<int, kMaxReceivers> offsets{};
  // Built from a base frequency of 0, so each entry is that receiver's offset from the centre,
  // truncated to whole hertz.
  for (int r = 0; r < kMaxReceivers; ++r) offsets[static_cast<std::size_t>(r)] = static_cast<int>(ReceiverCentre(c, 0, r));
  LabelStyle style;
  style.Offsets = offsets;
  // FEC frames skip the FX.25 list and carry the frequency-correction label instead.
  if (c.ModemClass == ModemFamily::kFec) {
    style.FecSuffix = FecCorrectionLabel(FecCorrection(), decimalSeparator_);
    return accepted_.FinishBuffer(style);
  }
  // The baseband modem has no emphasis variants to indicate.
  if (c.PreEmphasisAll != 0 && c.ModemClass != ModemFamily::kG3ruh) style.Indicator = EmphasisRunsOf(c).Count;
  // The accepted frames pass through the FX.25 list, which returns the buffer's final frames.
  return fx25_.FinishBuffer(accepted_.FinishBuffer(style));
}

bool ChannelReceiver::CarrierDetected() const {
  if (!ModemRuns(settings_, channel_)) return false;
  // A FEC block still being collected keeps the channel busy even when the carrier detect votes
  // free.
  const bool block = settings_.Channel[channel_].ModemClass == ModemFamily::kFec && fec_[0].BlockInProgress();
  return dcd_.Detected() || block;
}

std::vector<ReceivedFrame> ChannelReceiver::ReceiveBuffer(
    std::span<const float, kReceiveBlockSamples> samples) {
  // When the modem does not run, nothing is demodulated and CarrierDetected also reports a free
  // channel.
  if (!ModemRuns(settings_, channel_)) return {};
  if (settings_.Channel[channel_].ModemClass == ModemFamily::kG3ruh) {
    ReceiveG3ruh(samples);
  } else {
    for (const FanEntry& entry : ReceiverFan(settings_.Channel[channel_])) {
      ReceiveBlock(entry.Receiver, entry.Centre, samples, entry.Receiver == 0);
    }
  }
  return FinishBuffer();
}

}  // namespace tonegate
