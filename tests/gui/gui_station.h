#pragma once

// A main window on an engine whose ports are fakes: sound devices that record what is opened
// and queued, a PTT port and servers that log, a fixed clock. Audio is fed buffer by buffer,
// the 100 ms timer follows the audio and every transmission plays out at once.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/random.h"
#include "engine/engine.h"
#include "gui/main_window.h"
#include "gui/message_presenter.h"
#include "support/temp_dir.h"

namespace tonegate::test {

// What the fake ports were asked to do, in order: "capture open", "playback open 1",
// "ptt on 2", "listen 8000" ...
using EventLog = std::vector<std::string>;

class FakeSound final : public SoundPort {
 public:
  explicit FakeSound(EventLog& log) : log_(log) {}
  void SetEvents(SoundEvents* events) override { events_ = events; }
  std::vector<std::string> CaptureDevices() override { return CaptureList; }
  std::vector<std::string> PlaybackDevices() override { return PlaybackList; }
  std::optional<SoundError> OpenCapture(const SoundDevice&, unsigned, unsigned) override;
  void CloseCapture() override { log_.push_back("capture close"); }
  std::optional<SoundError> OpenPlayback(int channel, const SoundDevice&, unsigned, unsigned) override;
  void QueuePlayback(int channel, std::span<const std::int16_t>) override { ++pending_[channel]; }
  void ClosePlayback(int channel) override;
  // Reports every queued buffer as played, and those queued meanwhile.
  void PlayAll();

  std::vector<std::string> CaptureList{"default", "USB Audio CODEC Analog Stereo Input (hw:1,0)"};
  std::vector<std::string> PlaybackList{"default", "USB Audio CODEC Analog Stereo Output (hw:1,0)"};

 private:
  EventLog& log_;
  SoundEvents* events_ = nullptr;
  PerChannel<int> pending_{};
};

class FakePtt final : public PttPort {
 public:
  explicit FakePtt(EventLog& log) : log_(log) {}
  void OpenPttPort(const PttSettings& settings) override;
  void ClosePttPort() override;
  bool PttPortOpen() const override { return open_; }
  void PttOn(int channel) override { log_.push_back("ptt on " + std::to_string(channel)); }
  void PttOff(int channel) override { log_.push_back("ptt off " + std::to_string(channel)); }
  std::vector<std::string> SerialDevices() const override { return {"/dev/ttyUSB0"}; }

 private:
  EventLog& log_;
  bool open_ = false;
};

class FakeTransport final : public HostTransport {
 public:
  explicit FakeTransport(EventLog& log) : log_(log) {}
  void SetEvents(TransportEvents*) override {}
  bool Listen(const std::string&, std::uint16_t port) override;
  void StopListening() override {}
  void Send(ConnectionId, std::string_view) override {}
  void Close(ConnectionId) override {}
  std::vector<ConnectionId> Connections() const override { return {}; }

 private:
  EventLog& log_;
};

class FakeSystem final : public SystemPort {
 public:
  explicit FakeSystem(EventLog& log) : log_(log) {}
  void StartTimer() override {}
  void StopTimer() override {}
  void ApplyPriority(std::uint8_t priority) override {
    log_.push_back("priority " + std::to_string(priority));
  }

 private:
  EventLog& log_;
};

// 2024-05-01 12:34:56 UTC, and local time two hours ahead.
class FixedClock final : public Clock {
 public:
  std::int64_t UnixMillis() const override { return 1714566896000; }
  std::int32_t UtcOffsetSeconds() const override { return 7200; }
};

class RecordingPresenter final : public MessagePresenter {
 public:
  void Show(QWidget*, MessageKind, const QString& text) override { Messages.push_back(text.toStdString()); }
  std::vector<std::string> Messages;
};

class GuiStation {
 public:
  // ini: the settings file's text before the start (empty: no file).
  explicit GuiStation(const std::string& ini = "");
  ~GuiStation();

  // The engine's start-up and the window's state from the settings.
  void Start();
  // Interleaved stereo audio, buffer by buffer (the last one padded with silence).
  void Feed(const std::vector<std::int16_t>& interleaved);
  // Buffers of silence.
  void FeedSilence(int buffers);

  const std::filesystem::path& SettingsFile() const { return settingsFile_; }

  EventLog Log;
  RecordingPresenter Messages;
  TempDir Dir;
  FakeSound Sound{Log};
  FakePtt Ptt{Log};
  FakeTransport Agw{Log};
  FakeTransport Kiss{Log};
  FakeSystem System{Log};
  FixedClock Time;
  SeededRandom Dice{7};
  std::unique_ptr<TForm1> Window;
  std::unique_ptr<Engine> Tnc;

 private:
  std::filesystem::path settingsFile_;
  double sinceTickMs_ = 0;
};

// Mono audio on the left side of stereo frames, or on both sides.
std::vector<std::int16_t> Stereo(const std::vector<float>& left, const std::vector<float>& right = {});
// AFSK audio of frames (1200/2200 Hz at 1200 baud, or the given tones and rate) at 11025 Hz.
std::vector<float> AfskAudio(const std::vector<std::string>& frames, double baud = 1200, double mark = 1200,
                             double space = 2200);
// A recording of the shared corpus at 11025 Hz, mono; empty when the corpus is not there.
std::vector<float> CorpusAudio(const std::string& name);

// Where tests leave their screenshots: <build>/test-artifacts.
std::filesystem::path ArtifactDir();

}  // namespace tonegate::test
