// Sound devices, playback of transmissions and the transmitter's key.
#include "engine/engine.h"

#include "host/monitor_text.h"

namespace tonegate {
namespace {

// Texts of the classic wave-interface error numbers.
std::string SoundErrorText(int code) {
  // Error numbers 1..20 index this table directly, and any other code, 0 and negatives included,
  // gets entry 0; for example, code 2 gives "device ID out of range".
  static constexpr std::array<const char*, 21> kTexts{
      "unknown error",
      "unspecified error",
      "device ID out of range",
      "driver failed enable",
      "device already allocated",
      "device handle is invalid",
      "no device driver present",
      "memory allocation error, could be incorrect samplerate",
      "function isn't supported",
      "error value out of range",
      "invalid flag passed",
      "invalid parameter passed",
      "handle being used simultaneously on another thread (eg callback)",
      "specified alias not found",
      "bad registry database",
      "registry key not found",
      "registry read error",
      "registry write error",
      "registry delete error",
      "registry value not found",
      "driver does not call DriverCallback",
  };
  return code >= 1 && code <= 20 ? kTexts[static_cast<std::size_t>(code)] : kTexts[0];
}

// Builds e.g. "Error opening wave input device (device ID out of range: <Reason>). <advice>",
// leaving out ": Reason" when Reason is empty and ". advice" when advice is empty.
std::string SoundErrorMessage(const char* what, const SoundError& error, const std::string& advice) {
  std::string text = SoundErrorText(error.Code);
  if (!error.Reason.empty()) text += ": " + error.Reason;
  return std::string(what) + " (" + text + ")" + (advice.empty() ? "" : ". " + advice);
}

}  // namespace

SoundDevice Engine::CaptureDevice() const {
  return {settings_.SndRXDevice, settings_.SndRXDeviceName};
}
SoundDevice Engine::PlaybackDevice() const {
  return {settings_.SndTXDevice, settings_.SndTXDeviceName};
}

// Does nothing if capture is already open; on failure it shows one error message and leaves
// captureOpen_ false, so the next call tries again.
bool Engine::OpenCapture() {
  if (captureOpen_) return true;
  const std::optional<SoundError> error =
      ports_.Sound.OpenCapture(CaptureDevice(), settings_.RXSampleRate, settings_.RXBufNumber);
  if (error) {
    ports_.Ui.ShowMessage(MessageKind::Error,
                          SoundErrorMessage("Error opening wave input device", *error, captureAdvice_));
    return false;
  }
  captureOpen_ = true;
  return true;
}

void Engine::CloseCapture() {
  // Closed on purpose: a device that went away is no longer waited for.
  lostCapture_.clear();
  if (!captureOpen_) return;
  ports_.Sound.CloseCapture();
  captureOpen_ = false;
}

bool Engine::OpenPlayback(int channel) {
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackIdle) return true;
  // While a lost output device is awaited, it is reopened by its name with index 0 rather than by
  // the configured device.
  const SoundDevice device = lostPlayback_.empty() ? PlaybackDevice() : SoundDevice{0, lostPlayback_};
  const std::optional<SoundError> error =
      ports_.Sound.OpenPlayback(channel, device, settings_.TXSampleRate, settings_.TXBufNumber);
  if (error) {
    // One message for a run of failures, not one per attempt; none while a lost device is awaited.
    if (!p.OpenFailed && !soundLost_) {
      ports_.Ui.ShowMessage(MessageKind::Error,
                            SoundErrorMessage("Error opening wave output device", *error, playbackAdvice_));
    }
    p.OpenFailed = true;
    return false;
  }
  p.OpenFailed = false;
  // A successful reopen of a lost output ends the wait, but "is back" is only reported if capture
  // is not lost too.
  if (!lostPlayback_.empty()) {
    lostPlayback_.clear();
    if (lostCapture_.empty()) ReportSoundBack(device.Name);
  }
  // Resets the channel's counters before the modulator starts, because PlaybackBufferDone and
  // TakeTxFrame count from these zeros.
  p.PlaybackState = kPlaybackPlaying;
  p.TXFeeding = true;
  p.TXPlayed = 0;
  p.TXWritten = 0;
  p.Filled = 0;
  p.Played = 0;
  p.FramesTaken = 0;
  modulators_[channel].StartTransmission();
  // Primes up to TXBufNumber buffers; the loop stops early once the modulator reports completion.
  // TXWritten is still counted for that last buffer, so a frame that ends in buffer 2 leaves
  // TXWritten at 2.
  for (int n = 1; n <= settings_.TXBufNumber && p.TXFeeding; ++n) {
    FillPlaybackBuffer(channel);
    ++p.TXWritten;
  }
  return true;
}

void Engine::ClosePlayback(int channel) {
  PlaybackChannel& p = playback_[channel];
  // Only acts on a playing channel, so calling it twice or on an idle channel is harmless.
  if (p.PlaybackState != kPlaybackPlaying) return;
  ports_.Sound.ClosePlayback(channel);
  p.PlaybackState = kPlaybackIdle;
  // What was cut off has not been sent: it goes again with the next transmission.
  txLists_[channel].ReturnUnplayed();
}

// Channel 1 writes the even (left) slot of each stereo frame and channel 2 the odd (right) slot.
// With channel 2 and i = 3, slot 7 gets the sample and slot 6 gets a copy when SCO is set,
// otherwise silence.
void Engine::FillPlaybackBuffer(int channel) {
  ChannelModulator& modulator = modulators_[channel];
  modulator.FillTxBlock(modulatorBlock_, receivers_[channel].Filters().Transmit);
  // Once the modulator is complete, this buffer is the last one fed, and PlaybackBufferDone then
  // waits for the played count to catch up.
  if (modulator.State() == ModulatorState::kComplete) playback_[channel].TXFeeding = false;
  const std::size_t own = channel == 1 ? 0 : 1;
  for (std::size_t i = 0; i < kBufferFrames; ++i) {
    const std::int16_t v = PlaybackSample(modulatorBlock_[i]);
    playbackBuffer_[2 * i + own] = v;
    playbackBuffer_[2 * i + (1 - own)] = settings_.SCO ? v : 0;
  }
  ports_.Sound.QueuePlayback(channel, playbackBuffer_);
  ++playback_[channel].Filled;
}

void Engine::PlaybackBufferDone(int channel) {
  ServeFrequencyChanges();
  if (!IsChannel(channel)) return;
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackPlaying) return;
  // TXPlayed and TXWritten both wrap within 1..TXBufNumber. Played, by contrast, keeps counting
  // the buffers played since opening, which is what the frame marks from TxFrameDone are compared
  // with.
  if (++p.TXPlayed > settings_.TXBufNumber) p.TXPlayed = 1;
  for (const TxFrame& frame : txLists_[channel].TakePlayed(++p.Played)) ReportSent(channel, frame);
  // The transmitter is released only after feeding has ended and the last written buffer has
  // played. With TXBufNumber 4 and two buffers written, the second completion gives TXPlayed 2 =
  // TXWritten and stops TX.
  if (!p.TXFeeding && p.TXPlayed == p.TXWritten) StopTX(channel);
  if (p.TXFeeding) {
    FillPlaybackBuffer(channel);
    if (++p.TXWritten > settings_.TXBufNumber) p.TXWritten = 1;
  }
}

void Engine::StartTX(int channel) {
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackIdle) return;
  // After a failed opening or a lost device, RetryWait is set above zero, and no new attempt is
  // made until it has dropped back to zero.
  if (p.RetryWait > 0) return;
  PttOn(channel);
  if (!OpenPlayback(channel)) {
    // The frames stay queued; the transmitter is released until the next attempt.
    PttOff(channel);
    p.RetryWait = kPlaybackRetryBuffers;
  }
}

void Engine::StopTX(int channel) {
  ClosePlayback(channel);
  // PTT is released only if the playback really went idle.
  if (playback_[channel].PlaybackState == kPlaybackIdle) PttOff(channel);
}

std::optional<std::string> Engine::TakeTxFrame(int channel) {
  PlaybackChannel& p = playback_[channel];
  // Once the transmission has lasted MaxTXTime, the frames left wait for the next channel
  // access, where the other sources get their turn too.
  const double seconds = static_cast<double>(p.Filled) * kBufferFrames / settings_.TXRate;
  if (p.FramesTaken > 0 && seconds >= settings_.Channel[channel].MaxTXTime) return std::nullopt;
  std::optional<std::string> frame = txLists_[channel].TakeNext();
  if (frame) ++p.FramesTaken;
  return frame;
}

void Engine::TxFrameDone(int channel) {
  // The frame ends in the buffer being filled now.
  txLists_[channel].FrameModulated(playback_[channel].Filled + 1);
}

void Engine::ReportSent(int channel, const TxFrame& frame) {
  ++counters_[channel].Sent;
  if (frame.Origin == FrameOrigin::kAgw) roster_.FrameSent(ClientKind::kAgw, frame.Client);
  if (frame.Origin == FrameOrigin::kKiss) roster_.FrameSent(ClientKind::kKiss, frame.Client);
  agw_.AgwMonitor(channel, frame.Frame, kMonitorTransmitted);
  AddMonitorLine(channel, frame.Frame, false, kSent, "");
  // Echo goes to the other host protocol: frames not from KISS go to KISS clients, and frames from
  // KISS go to the AGW raw feed.
  if (settings_.EchoSent) {
    if (frame.Origin != FrameOrigin::kKiss && KissActive(settings_))
      kiss_.KissSendToClients(channel, frame.Frame);
    if (frame.Origin == FrameOrigin::kKiss && settings_.AGW.Server) agw_.AgwRawFeed(channel, frame.Frame);
  }
  // A frame sent with an ack id is acknowledged to its KISS client only once it has actually
  // played.
  if (!frame.AckId.empty()) kiss_.KissSendAck(frame.Client, channel, frame.AckId);
}

void Engine::QueueForTransmit(int channel, const std::string& frame) {
  // A digipeated frame that finds no room is dropped, as anything else from the air would be.
  TransmitQueue& queue = txLists_[channel];
  if (queue.HasRoom(FrameOrigin::kDigipeater, frame.size()))
    queue.Append({frame, FrameOrigin::kDigipeater, 0, {}});
}

// Counts frames in the channel transmit queues plus those still waiting in each link session's out
// queue, over all channels.
std::size_t Engine::UnsentFrames() const {
  std::size_t unsent = 0;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    unsent += txLists_[channel].Unsent();
    for (int session = 0; session < kSessionsPerPort; ++session) {
      unsent += link_.Session(channel, session).OutQueue.size();
    }
  }
  return unsent;
}

void Engine::SetCalibration(int channel, CalibrationMode mode) {
  ChannelModulator& modulator = modulators_[channel];
  if (mode == modulator.Calibration()) return;
  modulator.SetCalibration(mode);
  PlaybackChannel& p = playback_[channel];
  // Switching calibration off stops the tone and releases PTT; SetCalibration returns at once if
  // the mode is unchanged.
  if (mode == CalibrationMode::kOff) {
    ClosePlayback(channel);
    if (p.PlaybackState == kPlaybackIdle) PttOff(channel);
    return;
  }
  // PTT is keyed only from idle. The close that follows drops any running transmission, returning
  // its unplayed frames to the queue, so the new tone starts from fresh buffers.
  if (p.PlaybackState == kPlaybackIdle) PttOn(channel);
  ClosePlayback(channel);
  // A transmitter keyed without a tone would only put a dead carrier on the air.
  if (!OpenPlayback(channel)) PttOff(channel);
}

void Engine::OpenPttPort() {
  ports_.Ptt.OpenPttPort({settings_.PTT, settings_.DualPTT, settings_.SwapPTTPins});
}

void Engine::ClosePttPort() {
  ports_.Ptt.ClosePttPort();
}

void Engine::PttOn(int channel) {
  // TrayState 2 equals kTrayTransmit and 0 equals kTrayIdle, which the next tick shows as the tray
  // icon.
  TrayState = 2;
  ports_.Ptt.PttOn(channel);
}

void Engine::PttOff(int channel) {
  TrayState = 0;
  ports_.Ptt.PttOff(channel);
}

}  // namespace tonegate
