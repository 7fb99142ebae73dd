#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/headless_ui.h"
#include "app/system_clock.h"
#include "config/settings.h"
#include "config/settings_io.h"
#include "engine/engine.h"
#include "platform/alsa/alsa_sound.h"
#include "platform/loop/qt_system.h"
#include "platform/net/tcp_transport.h"
#include "platform/ptt/ptt_controller.h"
#include "platform/wav/file_sound.h"

namespace {

using namespace tonegate;

struct Options {
  std::filesystem::path Config;
  std::string AudioIn;
  std::string AudioOut;
  bool Fast = false;
};

// The folder of the executable; the settings file lives there unless --config says otherwise.
std::filesystem::path ExeDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate [--headless] [--config FILE] [--audio-in FILE|-] [--audio-out FILE|-] [--fast]\n"
      "  --headless        run without a window\n"
      "  --config FILE     settings file (default: tonegate.ini beside the program)\n"
      "  --audio-in FILE   receive from an audio file (WAV, FLAC, ...) or raw 16-bit stereo on stdin (-)\n"
      "                    instead of the sound card; the program ends after the input\n"
      "  --audio-out FILE  transmit into a WAV file or raw 16-bit stereo on stdout (-)\n"
      "  --fast            process an input file as fast as possible; the link timers follow the audio\n",
      out);
}

// SIGINT and SIGTERM end the event loop through a pipe, so the engine shuts down and saves.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// With a file read as fast as possible, the 100 ms tick follows the audio instead of the wall
// clock, so timers behave as they would at real time.
class AudioClockedSystem final : public SystemPort, public SoundEvents {
 public:
  explicit AudioClockedSystem(Engine*& engine) : engine_(engine) {}
  void StartTimer() override { running_ = true; }
  void StopTimer() override { running_ = false; }
  void ApplyPriority(std::uint8_t) override {}

  void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) override {
    elapsedMs_ += kBufferFrames * 1000.0 / engine_->Config().RXSampleRate;
    if (running_ && elapsedMs_ >= 100.0) engine_->TimerFired();
    while (elapsedMs_ >= 100.0) elapsedMs_ -= 100.0;
    engine_->CaptureBufferReady(interleaved, byteCount);
  }
  void PlaybackBufferDone(int channel) override { engine_->PlaybackBufferDone(channel); }

 private:
  Engine*& engine_;
  bool running_ = false;
  double elapsedMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.Config = ExeDir() / kSettingsFileName;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--config" && hasValue) {
      options.Config = args[++i];
    } else if (args[i] == "--audio-in" && hasValue) {
      options.AudioIn = args[++i];
    } else if (args[i] == "--audio-out" && hasValue) {
      options.AudioOut = args[++i];
    } else if (args[i] == "--fast") {
      options.Fast = true;
    } else if (args[i] == "--headless") {
    } else if (args[i] == "--help" || args[i] == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tonegate: unknown argument '%s'\n", args[i].c_str());
      Usage(stderr);
      return 2;
    }
  }

  QCoreApplication application(argc, argv);
  const bool files = !options.AudioIn.empty() || !options.AudioOut.empty();
  // Monitor lines go to stdout unless the transmitted audio does.
  HeadlessUi ui(options.AudioOut == "-" ? stderr : stdout);

  Engine* engine = nullptr;
  bool inputEnded = false;
  std::unique_ptr<SoundPort> sound;
  if (files) {
    sound = std::make_unique<FileSound>(FileSoundOptions{options.AudioIn, options.AudioOut, options.Fast,
                                                         [&] { inputEnded = true; }});
  } else {
    sound = std::make_unique<AlsaSound>();
  }
  PttController ptt(ui);
  TcpTransport agwTransport;
  TcpTransport kissTransport;
  QtSystem wallClock([&] { engine->TimerFired(); });
  SystemClock clock;
  SeededRandom random(std::random_device{}());

  AudioClockedSystem audioClock(engine);
  const bool audioClocked = options.Fast && !options.AudioIn.empty();
  SystemPort& system = audioClocked ? static_cast<SystemPort&>(audioClock) : wallClock;

  Engine tnc({*sound, ptt, agwTransport, kissTransport, ui, system, clock, random}, options.Config);
  engine = &tnc;
  if (audioClocked) sound->SetEvents(&audioClock);

  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    ::signal(SIGINT, OnSignal);
    ::signal(SIGTERM, OnSignal);
  }
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] { application.quit(); });

  tnc.Start();
  std::fprintf(stderr, "tonegate: %s; settings in %s\n", TitleText(tnc.Config()).c_str(),
               std::filesystem::absolute(options.Config).c_str());

  // After the input has ended, the program finishes once nothing is being sent any more.
  QTimer finish;
  if (!options.AudioIn.empty()) {
    QObject::connect(&finish, &QTimer::timeout, [&] {
      if (!inputEnded) return;
      for (int channel = 1; channel <= kChannelCount; ++channel) {
        if (tnc.Playback(channel).PlaybackState != kPlaybackIdle) return;
      }
      application.quit();
    });
    finish.start(20);
  }

  const int result = application.exec();
  tnc.Shutdown();
  return result;
}
