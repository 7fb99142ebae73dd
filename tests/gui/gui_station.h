#pragma once

// A main window on an engine whose ports are the shared fakes, with a settings file of its own.
// Audio is fed buffer by buffer, the 100 ms timer follows the audio and every transmission plays
// out at once.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "engine/engine.h"
#include "gui/main_window.h"
#include "gui/message_presenter.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace tonegate::test {

class RecordingPresenter final : public MessagePresenter {
 public:
  void Show(QWidget*, MessageKind, const QString& text) override { Messages.push_back(text.toStdString()); }
  void ShowAndWait(QWidget*, MessageKind, const QString& text) override {
    AwaitedMessages.push_back(text.toStdString());
  }
  std::vector<std::string> Messages;
  std::vector<std::string> AwaitedMessages;  // shown in a box that waits for the user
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

  CallLog Log;
  RecordingPresenter Messages;
  TempDir Dir;
  FakeSound Sound{Log};
  FakePtt Ptt{Log};
  FakeTransport Agw;
  FakeTransport Kiss;
  FakeSystem System{Log};
  FixedClock Time{1714566896000, 7200};  // 2024-05-01 12:34:56 UTC, local time two hours ahead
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
// A recording (tests/data/recordings, or the shared corpus) at 11025 Hz, mono; empty when it is
// in neither.
std::vector<float> CorpusAudio(const std::string& name);

// Where tests leave their screenshots: <build>/test-artifacts.
std::filesystem::path ArtifactDir();

}  // namespace tonegate::test
