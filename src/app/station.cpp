/*
 * Builds a Station. It chooses audio files or the sound card as the sound port, and a Qt timer on
 * the wall clock or a clock driven by the audio, then hands them with PTT, transports, UI and
 * random source to one Engine. With fast file input, AudioClockedSystem sits between the sound
 * port and the engine: it advances time by each captured buffer and fires the 100 ms tick from
 * that. QuitAfterInput polls every 20 ms to end the run once the input is over and sending has
 * settled. QuitOnSignals turns SIGINT and SIGTERM into a quit through a self-pipe.
 */
#include "app/station.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <random>

#include "platform/alsa/alsa_sound.h"
#include "platform/wav/file_sound.h"

namespace tonegate {
namespace {

// Self-pipe: the signal handler writes to [1] and the Qt event loop watches [0]; both stay -1
// until QuitOnSignals opens them.
int signalPipe[2] = {-1, -1};

// The handler only calls write(), which may be used inside a signal handler. The write end is
// non-blocking, so a full pipe drops the byte, and one waiting byte is enough to quit.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

// With a file read as fast as possible, the 100 ms tick and the clock follow the audio instead of
// the wall clock (the clock from the moment the program started), so timers and times behave as
// they would at real time.
class AudioClockedSystem final : public SystemPort, public SoundEvents, public Clock {
 public:
  explicit AudioClockedSystem(const Clock& wall)
      : wall_(wall), startMillis_(wall.UnixMillis()) {}
  void Attach(Engine& engine) { engine_ = &engine; }
  void StartTimer() override { running_ = true; }
  void StopTimer() override { running_ = false; }
  void ApplyPriority(std::uint8_t) override {}

  void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) override {
    // Each buffer advances time by its length: a buffer of 1024 frames at 48000 Hz adds about 21.3
    // ms, so a tick fires roughly every fifth buffer. The engine must be attached before the first
    // buffer.
    const double bufferMs = kBufferFrames * 1000.0 / engine_->Config().RXSampleRate;
    audioMs_ += bufferMs;
    elapsedMs_ += bufferMs;
    // A buffer spanning more than 100 ms still fires only one tick, and the while loop discards
    // the remaining whole periods. The time also counts while the timer is stopped.
    if (running_ && elapsedMs_ >= 100.0) engine_->TimerFired();
    while (elapsedMs_ >= 100.0) elapsedMs_ -= 100.0;
    engine_->CaptureBufferReady(interleaved, byteCount);
  }
  void PlaybackBufferDone(int channel) override { engine_->PlaybackBufferDone(channel); }
  void CaptureFailed(const std::string& device, const std::string& reason) override {
    engine_->CaptureFailed(device, reason);
  }
  void PlaybackFailed(int channel, const std::string& device, const std::string& reason) override {
    engine_->PlaybackFailed(channel, device, reason);
  }

  // Time counts from the program's start by the audio read: after 90 s of input read in 2 s, this
  // reports the start plus 90000 ms.
  std::int64_t UnixMillis() const override { return startMillis_ + static_cast<std::int64_t>(audioMs_); }
  std::int32_t UtcOffsetSeconds() const override { return wall_.UtcOffsetSeconds(); }

 private:
  const Clock& wall_;
  std::int64_t startMillis_;
  Engine* engine_ = nullptr;
  bool running_ = false;
  double elapsedMs_ = 0;  // since the last tick
  double audioMs_ = 0;    // since the input started
};

Station::Station(const Options& options, UiPort& ui)
    : ptt_(ui), kissTransport_(kissTcp_, ui), random_(std::random_device{}()) {
  hasInput_ = !options.AudioIn.empty();
  hasOutput_ = !options.AudioOut.empty();
  files_ = hasInput_ || hasOutput_;
  if (files_) {
    sound_ = std::make_unique<FileSound>(FileSoundOptions{options.AudioIn, options.AudioOut, options.Fast,
                                                          [this] { inputEnded_ = true; }, true});
  } else {
    sound_ = std::make_unique<AlsaSound>();
  }
  // The callback only reaches engine_ when the timer fires, and engine_ is built below before the
  // engine can start the timer.
  wallClock_ = std::make_unique<QtSystem>([this] { engine_->TimerFired(); });
  const bool audioClocked = options.Fast && hasInput_;
  if (audioClocked) audioClock_ = std::make_unique<AudioClockedSystem>(clock_);
  // The audio drives time only for an input file read fast; without --fast, or without an input,
  // the wall clock and the Qt timer serve.
  SystemPort& system = audioClocked ? static_cast<SystemPort&>(*audioClock_) : *wallClock_;
  const Clock& time = audioClocked ? static_cast<const Clock&>(*audioClock_) : clock_;
  engine_ = std::make_unique<Engine>(
      EnginePorts{*sound_, ptt_, agwTransport_, kissTransport_, ui, system, time, random_, &kissTransport_},
      options.Config);
  // Capture events go through the audio clock, which counts time and then forwards them to the
  // engine.
  if (audioClocked) {
    audioClock_->Attach(*engine_);
    sound_->SetEvents(audioClock_.get());
  }
}

Station::~Station() = default;

void Station::AdviseOnSound(const std::string& captureDevice, const std::string& playbackDevice) {
  if (!files_) {
    engine_->SetSoundAdvice(captureDevice, playbackDevice);
    return;
  }
  engine_->SetSoundAdvice(
      hasInput_ ? "--audio-in takes an audio file (WAV, FLAC, ...) or - for raw 16-bit stereo on stdin."
                : "Give --audio-in FILE to receive from an audio file.",
      hasOutput_ ? "--audio-out takes a WAV file to write, or - for raw 16-bit stereo on stdout."
                 : "Frames wait and are not sent: give --audio-out FILE (or -) to transmit into a file.");
}

void Station::QuitAfterInput(QCoreApplication& application) {
  if (!hasInput_) return;
  QObject::connect(&finish_, &QTimer::timeout, &application, [this, &application] {
    // Until the input has ended, each 20 ms tick returns at once.
    if (!inputEnded_) return;
    // What is queued goes out first, on the quiet channel that follows the input, unless the
    // transmitter cannot start or nothing has gone out for a while (a channel that never frees).
    const std::size_t unsent = engine_->UnsentFrames();
    bool playing = false;
    bool failing = false;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      playing = playing || engine_->Playback(channel).PlaybackState != kPlaybackIdle;
      failing = failing || engine_->Playback(channel).OpenFailed;
    }
    // Any channel still playing, or any change in the number of unsent frames, restarts the
    // patience clock, so quitting waits for kDrainPatienceMs without progress.
    if (playing || unsent != lastUnsent_) {
      lastUnsent_ = unsent;
      drainClock_.start();
      return;
    }
    // Quits once nothing is playing and the queue is empty. With frames left, it quits at once if
    // a channel failed to open, and otherwise after kDrainPatienceMs without change: 3 frames
    // stuck for 30 s end the run.
    if (unsent > 0 && !failing && drainClock_.elapsed() < kDrainPatienceMs) return;
    application.quit();
  });
  drainClock_.start();
  finish_.start(20);
}

std::unique_ptr<QSocketNotifier> QuitOnSignals(QCoreApplication& application) {
  // pipe2 makes both ends non-blocking and close-on-exec. If it fails, no handler is installed and
  // the caller gets nullptr.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  ::signal(SIGINT, OnSignal);
  ::signal(SIGTERM, OnSignal);
  // A reader of the output that goes away costs its lines, not the TNC.
  ::signal(SIGPIPE, SIG_IGN);
  // The byte is never read; quitting the loop is all that is needed.
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &application,
                   [&application] { application.quit(); });
  return notifier;
}

}  // namespace tonegate
