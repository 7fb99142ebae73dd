// The processing cycle: every captured buffer through the receivers, the waterfall and the
// channel access.
#include "engine/engine.h"

#include "ax25/monitor_line.h"
#include "base/round.h"
#include "host/kiss_parameters.h"

namespace tonegate {
namespace {

// A waterfall line is drawn on every third processed capture buffer.
constexpr int kWaterfallDivider = 3;

}  // namespace

// A redesign runs only for channels whose flag is set. Several Tune calls between two buffers cost
// one redesign.
void Engine::ServeFrequencyChanges() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    ChannelSettings& c = settings_.Channel[channel];
    if (!c.FreqChanged) continue;
    receivers_[channel].RedesignBandPass();
    c.FreqChanged = false;
  }
}

void Engine::CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) {
  // Served before the open check, so frequency changes are not held up while capture is closed.
  ServeFrequencyChanges();
  if (!captureOpen_) return;
  // Short buffers and a disabled capture skip reception, but the tick work below still runs.
  if (byteCount == kBufferBytes && interleaved.size() >= kBufferSamples &&
      (settings_.DisableUnit & kDisableCapture) == 0) {
    bool waterfallDue = false;
    // One counter serves both channels, so both waterfalls get their line from the same buffer.
    if (++waterfallCounter_ == kWaterfallDivider) {
      waterfallCounter_ = 0;
      waterfallDue = true;
    }
    PerChannel<std::array<float, kReceiveBlockSamples>> blocks;
    for (std::size_t i = 0; i < kReceiveBlockSamples; ++i) {
      // Stereo samples alternate: even indexes are channel 1, odd ones channel 2. Levels are
      // measured for both even when DualChan is off.
      blocks[1][i] = interleaved[2 * i];
      blocks[2][i] = interleaved[2 * i + 1];
    }
    // The level meter keeps going while a channel transmits: it shows the input as it is.
    for (int channel = 1; channel <= kChannelCount; ++channel) levels_[channel].Measure(blocks[channel]);
    ProcessChannel(1, blocks[1], waterfallDue);
    if (settings_.DualChan) ProcessChannel(2, blocks[2], waterfallDue);
  }
  // Tick work runs here, on the sound event, once the timer has set TickFlag to 3.
  if (TickFlag == 3) {
    LinkTick();
    gate_.Tick();
    TickWork();
  }
}

void Engine::ProcessChannel(int channel, std::span<float, kReceiveBlockSamples> block, bool waterfallDue) {
  // A channel that is playing hears nothing. RetryWait counts down only on buffers the channel
  // processes while not playing.
  if (playback_[channel].PlaybackState == kPlaybackPlaying) return;
  if (playback_[channel].RetryWait > 0) --playback_[channel].RetryWait;

  // The filters and the waterfall must never see an exactly constant signal.
  if (std::all_of(block.begin(), block.end(), [&](float s) { return s == block[0]; })) {
    // Replaces a constant block with values from RandomSource.Below(2).
    for (float& s : block) s = static_cast<float>(ports_.RandomSource.Below(2));
  }

  std::array<std::int16_t, kFFTSize>& history = waterfallHistory_[channel];
  // Sliding window of the last kFFTSize samples: it shifts left by one block and the new block,
  // rounded, fills the end.
  std::move(history.begin() + kReceiveBlockSamples, history.end(), history.begin());
  std::transform(block.begin(), block.end(), history.end() - kReceiveBlockSamples,
                 [](float s) { return static_cast<std::int16_t>(Round(s)); });

  const bool shown = channel == 1 ? settings_.View.FirstWaterfall : settings_.View.SecondWaterfall;
  if ((settings_.DisableUnit & kDisableWaterfall) == 0 && waterfallDue && shown && !WaterfallSuspended) {
    ports_.Ui.WaterfallLine(channel, spectrum_.Line(history));
  }

  // Disabling demodulation also stops channel access for the channel.
  if ((settings_.DisableUnit & kDisableDemodulation) != 0) return;
  for (const ReceivedFrame& received : receivers_[channel].ReceiveBuffer(block)) {
    ReceiveFrame(settings_, channel, received.Frame, received.Label, *this, wideDigipeaters_[channel]);
  }
  // Advances the channel access timers by the samples just heard.
  ChannelAccess(channel, static_cast<int>(kReceiveBlockSamples));
}

void Engine::KissParameter(ConnectionId client, int channel, std::uint8_t command, std::uint8_t value) {
  const std::optional<std::string> set = ApplyKissParameter(settings_.Channel[channel].Kiss, command, value);
  // Commands ApplyKissParameter does not set give no monitor line.
  if (!set) return;
  MonitorLine line;
  line.Text =
      std::to_string(channel) + ": KISS client " + std::to_string(client) + " set " + *set + " for this run";
  line.Colour = MonitorColour::kNotice;
  ports_.Ui.AddMonitorLine(line);
}

void Engine::AddMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                            const std::string& annotation) {
  MonitorLine line = FormatMonitorLine(channel, frame, excluded, direction, annotation, ports_.TimeSource,
                                       settings_.UTCTime);
  // A received frame is reported while its buffer is processed, so the recent input is its own.
  if (direction == kReceived) {
    // Peak input over the frame's airtime, counted back from now. Received frames alone add to
    // Received and the heard list.
    line.Level =
        levels_[channel].RecentPeak(FrameAirtime(settings_.Channel[channel], frame.size()), settings_.RXRate);
    ++counters_[channel].Received;
    heard_.Heard(channel, frame, line.Level, ports_.TimeSource.UnixMillis());
  }
  ports_.Ui.AddMonitorLine(line);
}

ChannelCounters Engine::Counters(int channel) const {
  // Refused and Queued are read live from the gate and the queue at each call; the stored copy
  // does not keep them.
  ChannelCounters counters = counters_[channel];
  counters.Refused = gate_.RefusedOn(channel);
  counters.Queued = txLists_[channel].Unsent();
  return counters;
}

}  // namespace tonegate
