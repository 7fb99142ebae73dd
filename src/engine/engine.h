#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "ax25/heard_stations.h"
#include "ax25/reception.h"
#include "base/clock.h"
#include "base/frame_list.h"
#include "base/per_channel.h"
#include "base/random.h"
#include "config/settings.h"
#include "dsp/channel_receiver.h"
#include "dsp/input_level.h"
#include "dsp/modulator.h"
#include "dsp/reed_solomon.h"
#include "dsp/spectrum.h"
#include "engine/dialog_forms.h"
#include "engine/startup_summary.h"
#include "ports/ports.h"
#include "engine/status_table.h"
#include "engine/ui_port.h"
#include "host/admission_gate.h"
#include "host/agw_server.h"
#include "host/client_roster.h"
#include "host/kiss_server.h"
#include "host/transmit_queue.h"
#include "link/link_layer.h"

namespace tonegate {

struct EnginePorts {
  SoundPort& Sound;
  PttPort& Ptt;
  HostTransport& AgwTransport;
  HostTransport& KissTransport;
  UiPort& Ui;
  SystemPort& System;
  const Clock& TimeSource;
  Random& RandomSource;
  // KISS on a serial line, where the platform offers one.
  SerialLinkPort* KissLink = nullptr;
};

// Playback bookkeeping of one channel.
struct PlaybackChannel {
  std::uint8_t PlaybackState = 0;  // 0 idle, 2 playing
  bool TXFeeding = false;          // the modulator still has output for this transmission
  int TXWritten = 0;               // number (1..TXBufNumber) of the buffer queued last
  int TXPlayed = 0;                // number of the buffer whose completion was reported last
  bool OpenFailed = false;         // the last attempt to open playback failed
  int RetryWait = 0;               // capture buffers until transmitting is tried again
  // Counted from the start of the transmission: buffers filled and played, frames taken.
  std::int64_t Filled = 0;
  std::int64_t Played = 0;
  int FramesTaken = 0;
};

// The channel access state of one channel.
struct ChannelAccessState {
  bool TxBlocked = true;
  float SlotTimer = 0;  // ms of continuous free channel
  float RespTimer = 0;  // ms since the last transmission start
  std::uint8_t SlotPhase = 0;
  float PersistWait = 0;
  std::uint8_t NextSession = 0;
};

// What a channel has done since the start, for the window, the web page and the metrics.
struct ChannelCounters {
  std::uint64_t Received = 0;  // frames heard and shown in the monitor
  std::uint64_t Sent = 0;      // frames played whole
  std::uint64_t Refused = 0;   // frames from hosts refused for this channel
  std::uint64_t Samples = 0;   // audio processed, in samples at RXRate
  std::uint64_t BusySamples = 0;  // of it with the carrier detected
  std::size_t Queued = 0;      // frames waiting in the transmit queue now
};

// What applying the settings dialog did.
struct DeviceApplyResult {
  bool RestartNeeded = false;  // a change takes effect only at the next start
  bool RatesApplied = false;   // the sound streams were restarted with the stored rates
};

// After playback could not be opened or failed, transmissions wait this many capture buffers
// (about ten seconds) before the transmitter is keyed again, so a broken device does not make PTT
// chatter.
inline constexpr int kPlaybackRetryBuffers = 215;

inline constexpr std::uint8_t kPlaybackIdle = 0;
inline constexpr std::uint8_t kPlaybackPlaying = 2;

// All run-time state of the TNC, driven by events on one thread: captured and played sound
// buffers, the 100 ms timer, the host servers' connections and the user's actions. It talks out
// only through its ports.
class Engine final : public SoundEvents,
                     private ReceptionOutlets,
                     private TxFrameSource,
                     private LinkEvents,
                     private KissParameterSink {
 public:
  Engine(EnginePorts ports, std::filesystem::path settingsFile);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The start-up sequence: settings, servers, PTT, priority, capture and the timer.
  void Start();
  // The shutdown sequence, ending with saving the settings. Says how many queued frames were not
  // sent, and how many frames from hosts the gate refused.
  void Shutdown();
  // What the user can do when the capture or the playback device cannot be opened, added to
  // the message; the window and the headless program offer different ways.
  void SetSoundAdvice(std::string capture, std::string playback) {
    captureAdvice_ = std::move(capture);
    playbackAdvice_ = std::move(playback);
  }

  // Events.
  void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) override;
  void PlaybackBufferDone(int channel) override;
  // The 100 ms timer; it also paces reopening a sound input device that went away.
  void TimerFired();
  void CaptureFailed(const std::string& device, const std::string& reason) override;
  void PlaybackFailed(int channel, const std::string& device, const std::string& reason) override;
  // A sound device failed and has not come back yet.
  bool SoundLost() const { return soundLost_; }
  // A host server the settings ask for could not listen at start-up.
  bool ServerFailed() const { return agwState_ == ServerState::kFailed || kissState_ == ServerState::kFailed; }

  // Settings and the operations the window and its dialogs use.
  const Settings& Config() const { return settings_; }
  Settings& MutableConfig() { return settings_; }
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }
  bool SaveSettings();
  void ApplyModem(int channel);
  // A new centre frequency for a channel (frequency box, mouse tuning); ignored outside the
  // limits of the receiver fan. The filters follow with the next sound buffer.
  bool Tune(int channel, float frequency);
  // Mouse tuning at pixel x of the channel's waterfall (one pixel per bin): the centre moves to
  // that frequency, limited to the receiver fan's range. Returns the value for the frequency box,
  // whose change then completes the retune through Tune.
  int TuneToPointer(int channel, int x);
  // The channel's modem selector chose a type by name.
  void SetModemType(int channel, std::string_view name);
  void RebuildFilters(int channel);
  void SetWaterfallSuspended(bool suspended) { WaterfallSuspended = suspended; }

  bool OpenCapture();
  void CloseCapture();
  bool CaptureOpen() const { return captureOpen_; }
  bool OpenPlayback(int channel);
  void ClosePlayback(int channel);
  const PlaybackChannel& Playback(int channel) const { return playback_[channel]; }
  void OpenPttPort();
  void ClosePttPort();
  void PttOn(int channel);
  void PttOff(int channel);
  void ApplyPriority();
  void SetCalibration(int channel, CalibrationMode mode);

  // What the settings dialogs offer: the sound devices and the PTT devices found.
  std::vector<std::string> CaptureDevices() { return ports_.Sound.CaptureDevices(); }
  std::vector<std::string> PlaybackDevices() { return ports_.Sound.PlaybackDevices(); }
  std::vector<std::string> FoundPttPorts() const { return ports_.Ptt.FoundPorts(); }
  // "OK" of the settings dialog, after its checks: stores the choices, restarts the sound streams
  // when a sound value changed (a device picked counts as a change), reopens the PTT port when it
  // changed, applies the priority, tells when a restart is needed, and saves.
  DeviceApplyResult ApplyDeviceForm(const DeviceForm& form, const DeviceNumbers& numbers);
  // "Ok" of the modem settings dialog, after its checks: stores both channels, applies their
  // modems and saves.
  void ApplyModemForm(const ModemForm& form, const ModemNumbers& numbers);
  CalibrationMode Calibration(int channel) const { return modulators_[channel].Calibration(); }

  // Frames waiting to be sent on a channel.
  TransmitQueue& TxList(int channel) { return txLists_[channel]; }
  // Frames not yet played: in the transmit queues and in the link sessions' output queues.
  std::size_t UnsentFrames() const;
  const ChannelReceiver& Receiver(int channel) const { return receivers_[channel]; }
  LinkLayer& Link() { return link_; }
  AgwServer& Agw() { return agw_; }
  KissServer& Kiss() { return kiss_; }
  const ChannelAccessState& Access(int channel) const { return access_[channel]; }
  ChannelCounters Counters(int channel) const;
  const HeardStations& Heard() const { return heard_; }
  void ClearHeard() { heard_.Clear(); }
  const ClientRoster& Clients() const { return roster_; }
  std::span<const std::int16_t, kFFTSize> WaterfallHistory(int channel) const {
    return waterfallHistory_[channel];
  }

  // Set to 3 by the timer, 4 once the link layer has ticked.
  std::uint8_t TickFlag = 4;
  // Guard of TickWork: 0 free, 1 running, 2 shutting down.
  std::uint8_t TickBusy = 0;
  // Tray icon control: 0 idle, 1 frame received, 2 transmitting, 3 showing a reception.
  std::uint8_t TrayState = 0;
  bool WaterfallSuspended = false;

 private:
  // ReceptionOutlets
  void FrameReceived() override { TrayState = 1; }
  void AddMonitorLine(int channel, const std::string& frame, bool excluded, int direction,
                      const std::string& annotation) override;
  void AgwRawFeed(int channel, const std::string& frame) override { agw_.AgwRawFeed(channel, frame); }
  void KissSendToClients(int channel, const std::string& frame) override {
    kiss_.KissSendToClients(channel, frame);
  }
  void QueueForTransmit(int channel, const std::string& frame) override;
  void ReceiveLinkFrame(int channel, const std::string& frame, const FrameInfo& info) override {
    link_.ReceiveLinkFrame(channel, frame, info);
  }
  void AgwMonitor(int channel, const std::string& frame) override { agw_.AgwMonitor(channel, frame, 1); }

  // TxFrameSource
  std::optional<std::string> TakeTxFrame(int channel) override;
  void TxFrameDone(int channel) override;

  // LinkEvents, handed to the AGWPE server.
  void LinkConnected(LinkOwner owner, int port, int kind, const std::string& pathText) override {
    agw_.LinkConnected(owner, port, kind, pathText);
  }
  void LinkDisconnected(LinkOwner owner, int port, int kind, const std::string& pathText) override {
    agw_.LinkDisconnected(owner, port, kind, pathText);
  }
  void LinkData(LinkOwner owner, int port, std::uint8_t pid, const std::string& data,
                const std::string& pathText) override {
    agw_.LinkData(owner, port, pid, data, pathText);
  }

  // KissParameterSink: a client's setting holds for this run, never saved; the monitor shows it.
  void KissParameter(ConnectionId client, int channel, std::uint8_t command, std::uint8_t value) override;

  void ServeFrequencyChanges();
  void ProcessChannel(int channel, std::span<float, kReceiveBlockSamples> block, bool waterfallDue);
  void ChannelAccess(int channel, int samples);
  void StartTX(int channel);
  void StopTX(int channel);
  void FillPlaybackBuffer(int channel);
  // A frame has been played whole: the monitors, the echo and the acknowledgement.
  void ReportSent(int channel, const TxFrame& frame);
  void LinkTick();
  void TickWork();
  ServerState StartServer(HostTransport& transport, ServerSettings& server, const char* busyText,
                          const char* section);
  bool OpenKissLink();
  void ShowStartupSummary(bool kissLinkOpen);
  SoundDevice CaptureDevice() const;
  SoundDevice PlaybackDevice() const;
  // Sound devices that went away (engine/sound_recovery.cpp).
  void ReopenCapture();
  void ReportSoundLost(const std::string& device, const std::string& reason);
  void ReportSoundBack(const std::string& device);

  EnginePorts ports_;
  std::filesystem::path settingsFile_;
  std::string captureAdvice_;
  std::string playbackAdvice_;
  Settings settings_;
  TReedSolomon rs_;
  PerChannel<TransmitQueue> txLists_;
  AdmissionGate gate_;
  LinkLayer link_;
  ClientRoster roster_;
  KissServer kiss_;
  AgwServer agw_;
  PerChannel<WideDigipeater> wideDigipeaters_;
  PerChannel<ChannelReceiver> receivers_;
  PerChannel<InputLevel> levels_;
  PerChannel<ChannelModulator> modulators_;
  PerChannel<ChannelAccessState> access_;
  PerChannel<PlaybackChannel> playback_;
  PerChannel<ChannelCounters> counters_;
  HeardStations heard_;
  PerChannel<std::array<std::int16_t, kFFTSize>> waterfallHistory_;
  WaterfallSpectrum spectrum_;
  StatusTable statusTable_;
  std::uint8_t waterfallCounter_ = 0;
  std::uint8_t trayCounter_ = 0;
  std::uint8_t lastTrayShown_ = 0xFF;
  bool captureOpen_ = false;
  ServerState agwState_ = ServerState::kOff;
  ServerState kissState_ = ServerState::kOff;
  // A device that failed is reopened by the name it had, even where the settings name it by its
  // position, which moves when devices come and go. lostCapture_ is set while capture waits to be
  // reopened, lostPlayback_ until a transmission has opened playback again; soundLost_ from the
  // message that the device failed to the one that it is back.
  std::string lostCapture_;
  std::string lostPlayback_;
  int reopenTicks_ = 0;
  bool soundLost_ = false;
  std::array<std::int16_t, kBufferSamples> playbackBuffer_{};
  std::array<float, kBufferFrames> modulatorBlock_{};
};

}  // namespace tonegate
