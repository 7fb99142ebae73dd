#pragma once

#include <QCoreApplication>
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
  // With an input file: ends the application once the input has ended and nothing is sent.
  void QuitAfterInput(QCoreApplication& application);
  // An input file was asked for but could not be opened, after the engine has started.
  bool InputFailed() const { return hasInput_ && !engine_->CaptureOpen(); }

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
  bool inputEnded_ = false;
  bool hasInput_ = false;
  QTimer finish_;
};

// SIGINT and SIGTERM end the application's event loop, so the engine shuts down and saves.
std::unique_ptr<QSocketNotifier> QuitOnSignals(QCoreApplication& application);

}  // namespace tonegate
