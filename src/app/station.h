#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "app/system_clock.h"
#include "base/random.h"
#include "engine/engine.h"
#include "platform/loop/qt_system.h"
#include "platform/net/linked_transport.h"
#include "platform/net/tcp_transport.h"
#include "platform/ptt/ptt_controller.h"

namespace tonegate {

struct Options {
  std::filesystem::path Config;
  std::string AudioIn;
  std::string AudioOut;
  bool Fast = false;
  bool Headless = false;
  bool Levels = false;  // headless: print each received frame's input level
};

class AudioClockedSystem;

// One run of the TNC: the platform ports (the sound card or audio files, PTT, the AGWPE and
// KISS servers' sockets, the 100 ms timer) wired to one engine, which shows itself through ui.
// The same for the window and for the headless program.
class Station {
 public:
  Station(const Options& options, UiPort& ui);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  Engine& Tnc() { return *engine_; }
  // With an input file: ends the application once the input has ended and what was queued has
  // been sent.
  void QuitAfterInput(QCoreApplication& application);
  // An input file was asked for but could not be opened, after the engine has started.
  bool InputFailed() const { return hasInput_ && !engine_->CaptureOpen(); }
  // What to tell the user when a sound stream cannot be opened: with audio files, about the
  // option that names them; otherwise the given advice on choosing a sound device.
  void AdviseOnSound(const std::string& captureDevice, const std::string& playbackDevice);

 private:
  std::unique_ptr<SoundPort> sound_;
  PttController ptt_;
  TcpTransport agwTransport_;
  TcpTransport kissTcp_;
  LinkedTransport kissTransport_;
  std::unique_ptr<QtSystem> wallClock_;
  std::unique_ptr<AudioClockedSystem> audioClock_;
  SystemClock clock_;
  SeededRandom random_;
  std::unique_ptr<Engine> engine_;
  // Waiting for the queue to drain ends when nothing has been sent for this long.
  static constexpr qint64 kDrainPatienceMs = 30000;

  bool inputEnded_ = false;
  bool hasInput_ = false;
  bool files_ = false;
  bool hasOutput_ = false;
  QTimer finish_;
  QElapsedTimer drainClock_;
  std::size_t lastUnsent_ = 0;
};

// SIGINT and SIGTERM end the application's event loop, so the engine shuts down and saves.
std::unique_ptr<QSocketNotifier> QuitOnSignals(QCoreApplication& application);

}  // namespace tonegate
