/*
 * Fakes for the engine's ports that record what the engine asks of them and let a test play the
 * other side of each port. The sound, PTT, serial-link and system fakes append to one CallLog
 * owned by the caller, so a test can check the order of calls across ports. FakeTransport and
 * FakeUi keep their own records instead, per connection or per kind of output. FakeTransport and
 * FakeSound raise events through a pointer that starts null, so SetEvents must come before
 * Connect, Receive, Disconnect, Capture, the Lose methods or PlayOne. Tests push input through
 * those methods, read output from the public fields, and use Take so each check sees only new
 * bytes.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/per_channel.h"
#include "base/random.h"
#include "ports/ports.h"
#include "engine/ui_port.h"
#include "support/fixed_clock.h"

namespace tonegate {

// What the fakes below were asked to do, in order, so tests can check the sequence of port
// calls across ports ("ptt on 1", "open playback 1", ...).
using CallLog = std::vector<std::string>;

// Records what the servers send; a chosen connection can be made to fail every send.
class FakeTransport final : public HostTransport {
 public:
  void SetEvents(TransportEvents* events) override { events_ = events; }
  // Records the address as "bind:port" even when ListenSucceeds is false, so a test can see what
  // was tried after a refused listen.
  bool Listen(const std::string& bind, std::uint16_t port) override {
    ListenedOn = bind + ":" + std::to_string(port);
    return ListenSucceeds;
  }
  void StopListening() override { ListenedOn.clear(); }
  void Send(ConnectionId connection, std::string_view bytes) override {
    // Throws for the one connection set in Failing and appends nothing for it. While Failing is
    // unset, no connection matches.
    if (Failing == connection) throw std::runtime_error("connection reset");
    Sent[connection] += bytes;
  }
  void Close(ConnectionId connection) override { Closed.push_back(connection); }
  std::vector<ConnectionId> Connections() const override { return Open; }

  // Adds the connection to Open before raising ClientConnected, so the engine's handler already
  // finds it in Connections().
  void Connect(ConnectionId connection) {
    Open.push_back(connection);
    events_->ClientConnected(connection);
  }
  void Receive(ConnectionId connection, std::string_view bytes) { events_->BytesReceived(connection, bytes); }
  void Disconnect(ConnectionId connection) {
    // Removes every copy of the id from Open before ClientGone, so Connections() no longer lists
    // it during the handler.
    std::erase(Open, connection);
    events_->ClientGone(connection);
  }
  // What the connection received since the last call.
  std::string Take(ConnectionId connection) {
    // operator[] creates an empty entry for a connection that was never sent to, so Take on an
    // unknown id returns an empty string.
    std::string bytes = Sent[connection];
    Sent[connection].clear();
    return bytes;
  }

  bool ListenSucceeds = true;
  std::string ListenedOn;
  std::vector<ConnectionId> Open;
  std::map<ConnectionId, std::string> Sent;
  std::vector<ConnectionId> Closed;
  std::optional<ConnectionId> Failing;

 private:
  TransportEvents* events_ = nullptr;
};

// A sound card driven by the test: it hands the engine captured buffers and plays the queued
// buffers one at a time.
class FakeSound final : public SoundPort {
 public:
  explicit FakeSound(CallLog& log) : log_(log) {}

  void SetEvents(SoundEvents* events) override { events_ = events; }
  std::vector<std::string> CaptureDevices() override { return CaptureNames; }
  std::vector<std::string> PlaybackDevices() override { return PlaybackNames; }
  // Records the device and rate before checking CaptureError, so a refused open still shows what
  // was asked. On error, CaptureOpen keeps its old value.
  std::optional<SoundError> OpenCapture(const SoundDevice& device, unsigned rate, unsigned) override {
    log_.push_back("open capture");
    CaptureDevice = device;
    CaptureRate = rate;
    if (CaptureError) return CaptureError;
    CaptureOpen = true;
    return std::nullopt;
  }
  void CloseCapture() override {
    log_.push_back("close capture");
    CaptureOpen = false;
  }
  // PlaybackDevice is set even when PlaybackError refuses the open, and each attempt is logged.
  // While the error is set, PlaybackOpen is not set and no buffers play.
  std::optional<SoundError> OpenPlayback(int channel, const SoundDevice& device, unsigned, unsigned) override {
    log_.push_back("open playback " + std::to_string(channel));
    PlaybackDevice[channel] = device;
    if (PlaybackError) return PlaybackError;
    PlaybackOpen[channel] = true;
    return std::nullopt;
  }
  void QueuePlayback(int channel, std::span<const std::int16_t> interleaved) override {
    // Copies the samples, because the span is only valid during the call. QueuedCount keeps
    // counting after buffers are played or cleared, while Queued holds only those not yet played.
    Queued[channel].emplace_back(interleaved.begin(), interleaved.end());
    ++QueuedCount[channel];
  }
  void ClosePlayback(int channel) override {
    log_.push_back("close playback " + std::to_string(channel));
    PlaybackOpen[channel] = false;
    // Drops any unplayed buffers, so a loop that plays until Queued is empty stops once the engine
    // closes the stream.
    Queued[channel].clear();
  }

  // One captured buffer of kBufferFrames stereo frames.
  void Capture(std::span<const std::int16_t> interleaved, int byteCount = kBufferBytes) {
    // byteCount defaults to a full buffer; a smaller value reports fewer bytes than the span
    // holds.
    events_->CaptureBufferReady(interleaved, byteCount);
  }
  void CaptureSilence() { Capture(std::vector<std::int16_t>(kBufferSamples, 0)); }
  // The device goes away under a stream: it is closed and reported failed.
  void LoseCapture(const std::string& device) {
    // Marks the stream closed before the event, so the engine's handler sees the device already
    // gone.
    CaptureOpen = false;
    events_->CaptureFailed(device, "Input/output error");
  }
  void LosePlayback(int channel, const std::string& device) {
    // Clears the open flag and the unplayed buffers before PlaybackFailed, as a lost device would.
    PlaybackOpen[channel] = false;
    Queued[channel].clear();
    events_->PlaybackFailed(channel, device, "Input/output error");
  }
  // Plays the oldest queued buffer of the channel and reports it; returns its samples.
  std::vector<std::int16_t> PlayOne(int channel) {
    // The channel must have a queued buffer, because front() on an empty deque is undefined;
    // callers check Queued first. The buffer is removed before PlaybackBufferDone, so a buffer the
    // handler queues lands behind the ones already waiting.
    std::vector<std::int16_t> samples = std::move(Queued[channel].front());
    Queued[channel].pop_front();
    events_->PlaybackBufferDone(channel);
    return samples;
  }

  std::vector<std::string> CaptureNames{"default", "card one"};
  std::vector<std::string> PlaybackNames{"default", "card one"};
  std::optional<SoundError> CaptureError;
  std::optional<SoundError> PlaybackError;
  bool CaptureOpen = false;
  SoundDevice CaptureDevice;  // as last asked to open
  PerChannel<SoundDevice> PlaybackDevice;
  unsigned CaptureRate = 0;
  PerChannel<bool> PlaybackOpen;
  PerChannel<std::deque<std::vector<std::int16_t>>> Queued;
  PerChannel<int> QueuedCount;

 private:
  CallLog& log_;
  SoundEvents* events_ = nullptr;
};

class FakePtt final : public PttPort {
 public:
  explicit FakePtt(CallLog& log) : log_(log) {}
  void OpenPttPort(const PttSettings& settings) override {
    log_.push_back("open ptt " + settings.PTT);
    // The port counts as open for any setting but exactly "NONE". PttOn and PttOff only log and do
    // not depend on this flag.
    open_ = settings.PTT != "NONE";
  }
  void ClosePttPort() override {
    log_.push_back("close ptt");
    open_ = false;
  }
  bool PttPortOpen() const override { return open_; }
  void PttOn(int channel) override { log_.push_back("ptt on " + std::to_string(channel)); }
  void PttOff(int channel) override { log_.push_back("ptt off " + std::to_string(channel)); }
  std::vector<std::string> FoundPorts() const override { return Serial; }

  std::vector<std::string> Serial;

 private:
  CallLog& log_;
  bool open_ = false;
};

// A serial link that opens unless told otherwise.
class FakeLink final : public SerialLinkPort {
 public:
  explicit FakeLink(CallLog& log) : log_(log) {}
  std::optional<std::string> OpenLink(const std::string& setting) override {
    log_.push_back("open link " + setting);
    // Logs every attempt, then returns Error as it stands: nullopt means the link opened, and a
    // string is the failure text.
    return Error;
  }
  void CloseLink() override { log_.push_back("close link"); }

  std::optional<std::string> Error;

 private:
  CallLog& log_;
};

class FakeSystem final : public SystemPort {
 public:
  explicit FakeSystem(CallLog& log) : log_(log) {}
  void StartTimer() override { log_.push_back("start timer"); }
  void StopTimer() override { log_.push_back("stop timer"); }
  void ApplyPriority(std::uint8_t priority) override { log_.push_back("priority " + std::to_string(priority)); }

 private:
  CallLog& log_;
};

// Collects what the engine shows.
class FakeUi final : public UiPort {
 public:
  // Notices and Status lines go to their own lists; every other kind goes to Messages.
  void ShowMessage(MessageKind kind, const std::string& text) override {
    (kind == MessageKind::Notice ? Notices : kind == MessageKind::Status ? StatusLines : Messages).push_back(text);
  }
  void SetTitle(const std::string& title) override { Title = title; }
  void ModemApplied(int channel) override { ++ModemApplications[channel]; }
  void AddMonitorLine(const MonitorLine& line) override { Monitor.push_back(line); }
  void SetDcdLamp(int channel, bool busy) override {
    // Lamp keeps only the last state, while LampPaints counts every call, including repeats of the
    // same state.
    Lamp[channel] = busy;
    ++LampPaints[channel];
  }
  void WaterfallLine(int channel, std::span<const std::uint8_t, kWaterfallWidth>) override {
    ++WaterfallLines[channel];
  }
  void ShowTrayIcon(int icon) override { TrayIcons.push_back(icon); }
  void ShowStatusTable(const std::vector<StatusRow>& rows) override { StatusTables.push_back(rows); }
  void ShowInputLevel(int channel, const LevelReading& reading) override {
    Levels[channel].push_back(reading);
  }

  std::vector<std::string> Messages;
  std::vector<std::string> Notices;
  std::vector<std::string> StatusLines;
  std::string Title;
  PerChannel<int> ModemApplications;
  std::vector<MonitorLine> Monitor;
  PerChannel<bool> Lamp;
  PerChannel<int> LampPaints;
  PerChannel<int> WaterfallLines;
  std::vector<int> TrayIcons;
  std::vector<std::vector<StatusRow>> StatusTables;
  PerChannel<std::vector<LevelReading>> Levels;
};

}  // namespace tonegate
