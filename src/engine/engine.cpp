#include "engine/engine.h"

#include <algorithm>

#include "ax25/monitor_line.h"
#include "base/round.h"
#include "base/text.h"
#include "config/settings_file.h"
#include "config/settings_io.h"
#include "dsp/fec_block.h"
#include "host/kiss_parameters.h"
#include "host/monitor_text.h"

namespace tonegate {
namespace {

constexpr int kWaterfallDivider = 3;

// Texts of the classic wave-interface error numbers.
std::string SoundErrorText(int code) {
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

std::string SoundErrorMessage(const char* what, const SoundError& error, const std::string& advice) {
  std::string text = SoundErrorText(error.Code);
  if (!error.Reason.empty()) text += ": " + error.Reason;
  return std::string(what) + " (" + text + ")" + (advice.empty() ? "" : ". " + advice);
}

}  // namespace

Engine::Engine(EnginePorts ports, std::filesystem::path settingsFile)
    : ports_(ports),
      settingsFile_(std::move(settingsFile)),
      gate_(settings_, txLists_, ports.TimeSource, ports.Ui),
      link_(settings_, ports.TimeSource, *this, "log.txt", &ports.Ui),
      kiss_(settings_, ports.KissTransport, gate_, *this),
      agw_(settings_, ports.AgwTransport, link_, gate_, ports.TimeSource),
      wideDigipeaters_([&ports](int) { return WideDigipeater(ports.TimeSource); }),
      receivers_([this](int channel) { return ChannelReceiver(settings_, channel); }),
      modulators_([this](int channel) {
        return ChannelModulator(settings_, channel, *this,
                                [this](const std::string& frame) { return BuildFecBlock(frame, rs_); });
      }) {
  ports_.Sound.SetEvents(this);
  ports_.AgwTransport.SetEvents(&agw_);
  ports_.KissTransport.SetEvents(&kiss_);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Engine::Start() {
  ports_.Ui.SetTitle(std::string(kProgramCaption));
  LoadSettingsFile(settingsFile_, settings_, ports_.Ui);
  ApplyModem(1);
  ApplyModem(2);
  StartServer(ports_.AgwTransport, settings_.AGW, "AGW host port is busy!");
  StartServer(ports_.KissTransport, settings_.KISS, "KISS port is busy!");
  OpenKissLink();
  OpenPttPort();
  ApplyPriority();
  OpenCapture();
  TickFlag = 4;
  if ((settings_.DisableUnit & kDisableTimer) == 0) ports_.System.StartTimer();
}

void Engine::StartServer(HostTransport& transport, ServerSettings& server, const char* busyText) {
  if (!server.Server) return;
  if (!transport.Listen(server.Bind, server.Port)) {
    server.Server = false;
    const std::string failure = transport.ListenFailure();
    ports_.Ui.ShowMessage(MessageKind::Warning, failure.empty() ? busyText : failure);
  }
}

void Engine::Shutdown() {
  CloseCapture();
  for (int channel = 1; channel <= kChannelCount; ++channel) ClosePlayback(channel);
  if (const std::uint64_t refused = gate_.RefusedTotal(); refused > 0) {
    ports_.Ui.ShowMessage(MessageKind::Notice, std::to_string(refused) + " frames from hosts were refused");
  }
  if (const std::size_t unsent = UnsentFrames(); unsent > 0) {
    ports_.Ui.ShowMessage(MessageKind::Notice, std::to_string(unsent) + " queued frames were not sent");
  }
  if ((settings_.DisableUnit & kDisableTimer) == 0) ports_.System.StopTimer();
  TickBusy = 2;
  ClosePttPort();
  ports_.AgwTransport.StopListening();
  ports_.KissTransport.StopListening();
  if (ports_.KissLink && !settings_.KissPtyLink.empty()) ports_.KissLink->CloseLink();
  SaveSettings();
}

void Engine::OpenKissLink() {
  if (settings_.KissPtyLink.empty() || !ports_.KissLink) return;
  if (const std::optional<std::string> error = ports_.KissLink->OpenLink(settings_.KissPtyLink)) {
    ports_.Ui.ShowMessage(MessageKind::Warning,
                          "Cannot open KISS link " + settings_.KissPtyLink + ": " + *error);
  }
}

bool Engine::SaveSettings() {
  return SaveSettingsFile(settingsFile_, settings_, ports_.Ui);
}

void Engine::ApplyModem(int channel) {
  ApplyModemSettings(settings_, channel);
  receivers_[channel].ApplyFilters();
  receivers_[channel].ClearReceivers();
  ports_.Ui.SetTitle(TitleText(settings_));
  ports_.Ui.ModemApplied(channel);
  // A modem that cannot work at the sample rates stays off, and says so.
  if (channel == 1 || settings_.DualChan) {
    if (const std::optional<std::string> problem = SampleRateProblem(settings_, channel)) {
      ports_.Ui.ShowMessage(MessageKind::Warning, *problem);
    }
  }
}

bool Engine::Tune(int channel, float frequency) {
  const FrequencyLimits limits = CentreFrequencyLimits(settings_, channel);
  if (frequency < limits.Lower || frequency > limits.Upper) return false;
  ChannelSettings& c = settings_.Channel[channel];
  c.RXFreq = frequency;
  c.TXFreq = frequency;
  c.FreqChanged = true;
  return true;
}

int Engine::TuneToPointer(int channel, int x) {
  ChannelSettings& c = settings_.Channel[channel];
  const auto frequency = static_cast<float>(Round(x * static_cast<double>(settings_.RXRate) / kFFTSize));
  c.RXFreq = LimitCentreFrequency(frequency, CentreFrequencyLimits(settings_, channel));
  c.TXFreq = c.RXFreq;
  return static_cast<int>(Round(c.RXFreq));
}

void Engine::SetModemType(int channel, std::string_view name) {
  settings_.Channel[channel].ModemType = static_cast<std::uint32_t>(ModemIndexOfName(name));
  ApplyModem(channel);
}

void Engine::RebuildFilters(int channel) {
  receivers_[channel].ApplyFilters();
}

void Engine::ApplyPriority() {
  ports_.System.ApplyPriority(settings_.Priority);
}

// ---------------------------------------------------------------------------------------------
// The settings dialogs

DeviceApplyResult Engine::ApplyDeviceForm(const DeviceForm& form, const DeviceNumbers& numbers) {
  Settings& s = settings_;
  DeviceApplyResult result;
  s.DispMode = form.DispMode;
  s.StopWF = form.StopWF;

  result.RestartNeeded = form.DualChan != s.DualChan;
  const bool soundChange = result.RestartNeeded || form.Input || form.Output ||
                           form.SwapPTTPins != s.SwapPTTPins || form.SCO != s.SCO ||
                           form.DualPTT != s.DualPTT || form.TXRotate != s.TXRotate;
  // The port lines follow Dual PTT and the pin swap once the port is opened anew.
  const bool pttLinesChange = form.DualPTT != s.DualPTT || form.SwapPTTPins != s.SwapPTTPins;

  s.AGWCfg.Port = static_cast<std::uint16_t>(numbers.AGWPort);
  s.AGWCfg.Server = form.AGWServer;
  s.KISSCfg.Port = static_cast<std::uint16_t>(numbers.KISSPort);
  s.KISSCfg.Server = form.KISSServer;
  if (s.AGWCfg.Port != s.AGW.Port || s.AGWCfg.Server != s.AGW.Server || s.KISSCfg.Port != s.KISS.Port ||
      s.KISSCfg.Server != s.KISS.Server) {
    result.RestartNeeded = true;
  }

  if (soundChange || numbers.TXSampleRate != s.TXSampleRate || numbers.RXSampleRate != s.RXSampleRate ||
      numbers.TXCorrPPM != s.TX_corr_PPM || numbers.RXCorrPPM != s.RX_corr_PPM) {
    CloseCapture();
    PttOff(1);
    PttOff(2);
    for (int channel = 1; channel <= kChannelCount; ++channel) ClosePlayback(channel);
    // A device chosen here is remembered by name too, so it stays chosen when others come and go.
    if (form.Input) {
      s.SndRXDevice = form.Input->Position;
      s.SndRXDeviceName = form.Input->Name;
    }
    if (form.Output) {
      s.SndTXDevice = form.Output->Position;
      s.SndTXDeviceName = form.Output->Name;
    }
    s.TXRotate = form.TXRotate;
    s.DualChan = form.DualChan;
    s.SCO = form.SCO;
    s.DualPTT = form.DualPTT;
    s.SwapPTTPins = form.SwapPTTPins;
    s.TXSampleRate = static_cast<std::uint16_t>(numbers.TXSampleRate);
    s.RXSampleRate = static_cast<std::uint16_t>(numbers.RXSampleRate);
    s.TX_corr_PPM = numbers.TXCorrPPM;
    s.RX_corr_PPM = numbers.RXCorrPPM;
    s.RXRate = CorrectedRate(s.RXSampleRate, s.RX_corr_PPM);
    s.TXRate = CorrectedRate(s.TXSampleRate, s.TX_corr_PPM);
    for (int channel = 1; channel <= kChannelCount; ++channel) receivers_[channel].RedesignForRates();
    result.RatesApplied = true;
    OpenCapture();
  }

  if (form.PTT != s.PTT || (pttLinesChange && ports_.Ptt.PttPortOpen())) {
    PttOff(1);
    PttOff(2);
    ClosePttPort();
    s.PTT = Trim(form.PTT);
    OpenPttPort();
  }

  if (form.Priority != s.Priority) {
    s.Priority = static_cast<std::uint8_t>(form.Priority);
    ApplyPriority();
  }

  if (result.RestartNeeded) ports_.Ui.ShowMessage(MessageKind::Warning, std::string(kRestartMessage));
  ports_.Ui.SetTitle(TitleText(s));
  SaveSettings();
  return result;
}

void Engine::ApplyModemForm(const ModemForm& form, const ModemNumbers& numbers) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (form[channel].Default) continue;  // the type's filter set will apply; the own values stay
    ChannelSettings& c = settings_.Channel[channel];
    const ModemChannelNumbers& n = numbers[channel];
    c.BPF = static_cast<std::uint16_t>(n.BPF);
    c.TXBPF = static_cast<std::uint16_t>(n.TXBPF);
    c.LPF = static_cast<std::uint16_t>(n.LPF);
    c.BPFTap = static_cast<std::uint16_t>(n.BPFTap);
    c.LPFTap = static_cast<std::uint16_t>(n.LPFTap);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    settings_.Channel[channel].NRRcvrPairs = static_cast<std::uint8_t>(numbers[channel].NRRcvrPairs);
    settings_.Channel[channel].RcvrShift = static_cast<std::uint16_t>(numbers[channel].RcvrShift);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    settings_.Channel[channel].TxDelay = static_cast<std::uint16_t>(numbers[channel].TxDelay);
    settings_.Channel[channel].TxTail = static_cast<std::uint16_t>(numbers[channel].TxTail);
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    settings_.Channel[channel].ModemType =
        static_cast<std::uint32_t>(ModemIndexOfName(form[channel].ModeName));
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    ChannelSettings& c = settings_.Channel[channel];
    const ModemChannelForm& f = form[channel];
    c.PreEmphasisDB = static_cast<std::uint8_t>(f.PreEmphasisDB);
    c.Default = f.Default;
    c.PreEmphasisAll = !f.PreEmphasisAll ? 0 : f.WithDeEmphasis ? kAllWithDeEmphasis : kAllPreEmphasis;
    c.KISSOptimization = f.KISSOptimization;
    c.BitRecovery = static_cast<std::uint8_t>(f.BitRecovery);
    c.NonAX25Frm = !f.NonAX25Filter;
    c.PacLen = static_cast<std::uint16_t>(numbers[channel].PacLen);
    c.FX25 = static_cast<std::uint8_t>(f.FX25);
  }
  ApplyModem(1);
  ApplyModem(2);
  SaveSettings();
}

// ---------------------------------------------------------------------------------------------
// Sound

SoundDevice Engine::CaptureDevice() const {
  return {settings_.SndRXDevice, settings_.SndRXDeviceName};
}
SoundDevice Engine::PlaybackDevice() const {
  return {settings_.SndTXDevice, settings_.SndTXDeviceName};
}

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
  if (!lostPlayback_.empty()) {
    lostPlayback_.clear();
    if (lostCapture_.empty()) ReportSoundBack(device.Name);
  }
  p.PlaybackState = kPlaybackPlaying;
  p.TXFeeding = true;
  p.TXPlayed = 0;
  p.TXWritten = 0;
  p.Filled = 0;
  p.Played = 0;
  p.FramesTaken = 0;
  modulators_[channel].StartTransmission();
  for (int n = 1; n <= settings_.TXBufNumber && p.TXFeeding; ++n) {
    FillPlaybackBuffer(channel);
    ++p.TXWritten;
  }
  return true;
}

void Engine::ClosePlayback(int channel) {
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackPlaying) return;
  ports_.Sound.ClosePlayback(channel);
  p.PlaybackState = kPlaybackIdle;
  // What was cut off has not been sent: it goes again with the next transmission.
  txLists_[channel].ReturnUnplayed();
}

void Engine::FillPlaybackBuffer(int channel) {
  ChannelModulator& modulator = modulators_[channel];
  modulator.FillTxBlock(modulatorBlock_, receivers_[channel].Filters().Transmit);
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
  if (++p.TXPlayed > settings_.TXBufNumber) p.TXPlayed = 1;
  for (const TxFrame& frame : txLists_[channel].TakePlayed(++p.Played)) ReportSent(channel, frame);
  if (!p.TXFeeding && p.TXPlayed == p.TXWritten) StopTX(channel);
  if (p.TXFeeding) {
    FillPlaybackBuffer(channel);
    if (++p.TXWritten > settings_.TXBufNumber) p.TXWritten = 1;
  }
}

void Engine::StartTX(int channel) {
  PlaybackChannel& p = playback_[channel];
  if (p.PlaybackState != kPlaybackIdle) return;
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
  agw_.AgwMonitor(channel, frame.Frame, kMonitorTransmitted);
  AddMonitorLine(channel, frame.Frame, false, kSent, "");
  if (settings_.EchoSent) {
    if (frame.Origin != FrameOrigin::kKiss && KissActive(settings_))
      kiss_.KissSendToClients(channel, frame.Frame);
    if (frame.Origin == FrameOrigin::kKiss && settings_.AGW.Server) agw_.AgwRawFeed(channel, frame.Frame);
  }
  if (!frame.AckId.empty()) kiss_.KissSendAck(frame.Client, channel, frame.AckId);
}

void Engine::QueueForTransmit(int channel, const std::string& frame) {
  // A digipeated frame that finds no room is dropped, as anything else from the air would be.
  TransmitQueue& queue = txLists_[channel];
  if (queue.HasRoom(FrameOrigin::kDigipeater, frame.size()))
    queue.Append({frame, FrameOrigin::kDigipeater, 0, {}});
}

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
  if (mode == CalibrationMode::kOff) {
    ClosePlayback(channel);
    if (p.PlaybackState == kPlaybackIdle) PttOff(channel);
    return;
  }
  if (p.PlaybackState == kPlaybackIdle) PttOn(channel);
  ClosePlayback(channel);
  // A transmitter keyed without a tone would only put a dead carrier on the air.
  if (!OpenPlayback(channel)) PttOff(channel);
}

// ---------------------------------------------------------------------------------------------
// PTT

void Engine::OpenPttPort() {
  ports_.Ptt.OpenPttPort({settings_.PTT, settings_.DualPTT, settings_.SwapPTTPins});
}

void Engine::ClosePttPort() {
  ports_.Ptt.ClosePttPort();
}

void Engine::PttOn(int channel) {
  TrayState = 2;
  ports_.Ptt.PttOn(channel);
}

void Engine::PttOff(int channel) {
  TrayState = 0;
  ports_.Ptt.PttOff(channel);
}

// ---------------------------------------------------------------------------------------------
// The processing cycle

void Engine::ServeFrequencyChanges() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    ChannelSettings& c = settings_.Channel[channel];
    if (!c.FreqChanged) continue;
    receivers_[channel].RedesignBandPass();
    c.FreqChanged = false;
  }
}

void Engine::CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) {
  ServeFrequencyChanges();
  if (!captureOpen_) return;
  if (byteCount == kBufferBytes && interleaved.size() >= kBufferSamples &&
      (settings_.DisableUnit & kDisableCapture) == 0) {
    bool waterfallDue = false;
    if (++waterfallCounter_ == kWaterfallDivider) {
      waterfallCounter_ = 0;
      waterfallDue = true;
    }
    PerChannel<std::array<float, kReceiveBlockSamples>> blocks;
    for (std::size_t i = 0; i < kReceiveBlockSamples; ++i) {
      blocks[1][i] = interleaved[2 * i];
      blocks[2][i] = interleaved[2 * i + 1];
    }
    // The level meter keeps going while a channel transmits: it shows the input as it is.
    for (int channel = 1; channel <= kChannelCount; ++channel) levels_[channel].Measure(blocks[channel]);
    ProcessChannel(1, blocks[1], waterfallDue);
    if (settings_.DualChan) ProcessChannel(2, blocks[2], waterfallDue);
  }
  if (TickFlag == 3) {
    LinkTick();
    gate_.Tick();
    TickWork();
  }
}

void Engine::ProcessChannel(int channel, std::span<float, kReceiveBlockSamples> block, bool waterfallDue) {
  if (playback_[channel].PlaybackState == kPlaybackPlaying) return;
  if (playback_[channel].RetryWait > 0) --playback_[channel].RetryWait;

  // The filters and the waterfall must never see an exactly constant signal.
  if (std::all_of(block.begin(), block.end(), [&](float s) { return s == block[0]; })) {
    for (float& s : block) s = static_cast<float>(ports_.RandomSource.Below(2));
  }

  std::array<std::int16_t, kFFTSize>& history = waterfallHistory_[channel];
  std::move(history.begin() + kReceiveBlockSamples, history.end(), history.begin());
  std::transform(block.begin(), block.end(), history.end() - kReceiveBlockSamples,
                 [](float s) { return static_cast<std::int16_t>(Round(s)); });

  const bool shown = channel == 1 ? settings_.View.FirstWaterfall : settings_.View.SecondWaterfall;
  if ((settings_.DisableUnit & kDisableWaterfall) == 0 && waterfallDue && shown && !WaterfallSuspended) {
    ports_.Ui.WaterfallLine(channel, spectrum_.Line(history));
  }

  if ((settings_.DisableUnit & kDisableDemodulation) != 0) return;
  for (const ReceivedFrame& received : receivers_[channel].ReceiveBuffer(block)) {
    ReceiveFrame(settings_, channel, received.Frame, received.Label, *this, wideDigipeaters_[channel]);
  }
  ChannelAccess(channel, static_cast<int>(kReceiveBlockSamples));
}

void Engine::KissParameter(ConnectionId client, int channel, std::uint8_t command, std::uint8_t value) {
  const std::optional<std::string> set = ApplyKissParameter(settings_.Channel[channel].Kiss, command, value);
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
    line.Level =
        levels_[channel].RecentPeak(FrameAirtime(settings_.Channel[channel], frame.size()), settings_.RXRate);
  }
  ports_.Ui.AddMonitorLine(line);
}

// ---------------------------------------------------------------------------------------------
// Channel access

void Engine::ChannelAccess(int channel, int samples) {
  const ChannelSettings& c = settings_.Channel[channel];
  ChannelAccessState& a = access_[channel];
  const float elapsed = static_cast<float>(samples * 1000.0 / settings_.RXRate);

  a.TxBlocked = true;
  const bool busy = receivers_[channel].CarrierDetected();
  ports_.Ui.SetDcdLamp(channel, busy);
  if (a.RespTimer < c.RespTime) a.RespTimer += elapsed;
  a.SlotTimer += elapsed;
  const std::uint16_t slotTime = c.ActiveSlotTime();
  if (busy) {
    a.SlotTimer = 0;
    a.SlotPhase = 0;
  }
  if (c.Kiss.FullDuplex) {
    a.TxBlocked = false;  // a full-duplex channel never waits for the others
  } else if (a.SlotPhase == 0) {
    if (a.SlotTimer >= slotTime) {
      a.SlotPhase = 1;
      const double ratio = 256.0 / (c.ActivePersist() & 0xFF);
      const auto k = static_cast<std::uint32_t>(std::max<std::int64_t>(Round(ratio * ratio), 1));
      a.PersistWait = static_cast<float>(ports_.RandomSource.Below(k) * 0.5 * slotTime);
    }
  } else if (a.SlotTimer >= slotTime + a.PersistWait) {
    a.TxBlocked = false;
    a.SlotTimer = 0;
    a.SlotPhase = 0;
  }
  if (link_.ActiveSessionCount(channel) < 2) a.RespTimer = c.RespTime;
  if (settings_.TXRotate) {
    for (const PlaybackChannel& p : playback_) {
      if (p.PlaybackState == kPlaybackPlaying) a.TxBlocked = true;
    }
  }
  if (a.TxBlocked || a.RespTimer < c.RespTime) return;

  // One session's frames per opportunity, in turn; what finds no room waits in the session.
  TransmitQueue& txList = txLists_[channel];
  int session = a.NextSession;
  for (int visited = 0; visited < kSessionsPerPort; ++visited) {
    TAX25Port& s = link_.Session(channel, session);
    if (!s.OutQueue.empty()) {
      link_.OptimizeOutQueue(channel, session);
      while (!s.OutQueue.empty() && txList.HasRoom(FrameOrigin::kLink, s.OutQueue.front().size())) {
        txList.Append({std::move(s.OutQueue.front()), FrameOrigin::kLink, 0, {}});
        s.OutQueue.pop_front();
      }
    }
    session = (session + 1) % kSessionsPerPort;
    if (!txList.List().empty()) {
      a.NextSession = static_cast<std::uint8_t>(session);
      break;
    }
  }
  // The KISS clients' frames follow; the gate counted them against their bound when they came.
  if (KissActive(settings_)) txList.ReleaseHeld();
  if (!txList.List().empty() && playback_[channel].PlaybackState == kPlaybackIdle && ModemRuns(settings_, channel)) {
    a.RespTimer = 0;
    StartTX(channel);
  }
}

// ---------------------------------------------------------------------------------------------
// The 100 ms tick

void Engine::LinkTick() {
  TickFlag = 4;
  PerChannel<bool> playing;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    playing[channel] = playback_[channel].PlaybackState == kPlaybackPlaying;
  }
  link_.LinkTick(playing);
}

void Engine::TickWork() {
  if (TickBusy != 0 || (settings_.DisableUnit & kDisableTimer) != 0) return;
  TickBusy = 1;
  if (const std::optional<std::vector<StatusRow>> rows = statusTable_.Refresh(link_)) {
    ports_.Ui.ShowStatusTable(*rows);
  }
  for (int channel = 1; channel <= (settings_.DualChan ? 2 : 1); ++channel) {
    ports_.Ui.ShowInputLevel(channel, levels_[channel].TakeReading(settings_.RXRate));
  }
  if (TrayState == 3) {
    if (++trayCounter_ == 10) TrayState = 0;
  }
  if (TrayState != 3 && TrayState != lastTrayShown_) {
    trayCounter_ = 0;
    ports_.Ui.ShowTrayIcon(TrayState);
    if (TrayState == 1) TrayState = 3;  // the receive icon stays for ten ticks
    lastTrayShown_ = TrayState;
  }
  TickBusy = 0;
}

}  // namespace tonegate
