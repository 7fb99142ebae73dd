#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/per_channel.h"
#include "ports/ports.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace tonegate {

class AudioFileReader;
class OutputMix;

struct FileSoundOptions {
  // Capture source: an audio file, or "-" for raw 16-bit little-endian stereo on stdin.
  // Empty: capture cannot be opened.
  std::string Input;
  // Playback target: a WAV file (16-bit stereo at the playback rate), or "-" for raw 16-bit
  // little-endian stereo on stdout. Empty: played audio is discarded.
  std::string Output;
  // A file is captured, and played buffers are reported done, as fast as the event loop runs
  // instead of at the pace of the audio. Input from stdin is always taken as it arrives.
  bool Fast = false;
  // Called once, from the event loop, after the last captured buffer has been delivered.
  std::function<void()> InputEnded;
  // After the input and its tail, silent buffers keep coming (at the capture rate, or as fast as
  // the loop runs with Fast) until capture is closed, so the TNC keeps running on a quiet channel.
  bool SilenceAfterInput = false;
};

// A sound device made of files and pipes, for the headless program, the tools and tests.
//
// Capture: the file is read at the capture rate (resampled if needed); after its end, the last
// partial buffer is filled up with silence and kTailBuffers silent buffers follow, so that the
// receive filters let the end of the audio through; then InputEnded is called, and silence follows
// when SilenceAfterInput asks for it.
//
// Playback: only played buffers reach the output, in play order. The output is one timeline of
// stereo frames; each channel's stream writes its buffers one after the other at its own cursor.
// A stream that opens while the other channel's stream is open starts at that stream's cursor, so
// overlapping transmissions are summed frame by frame (saturating); otherwise it starts at the end
// of what has been written, so the output holds the transmissions back to back without the
// silence between them. In real-time mode each buffer is reported done one buffer duration after
// the previous one of its stream (or after it was queued, if the stream had run dry).
//
// Events are delivered from the Qt event loop of the thread that created the object.
class FileSound final : public SoundPort {
 public:
  static constexpr int kTailBuffers = 8;

  explicit FileSound(FileSoundOptions options);
  ~FileSound() override;
  FileSound(const FileSound&) = delete;
  FileSound& operator=(const FileSound&) = delete;

  void SetEvents(SoundEvents* events) override { events_ = events; }
  std::vector<std::string> CaptureDevices() override;
  std::vector<std::string> PlaybackDevices() override;
  std::optional<SoundError> OpenCapture(const SoundDevice& device, unsigned rate,
                                        unsigned bufferCount) override;
  void CloseCapture() override;
  std::optional<SoundError> OpenPlayback(int channel, const SoundDevice& device, unsigned rate,
                                         unsigned bufferCount) override;
  void QueuePlayback(int channel, std::span<const std::int16_t> interleaved) override;
  void ClosePlayback(int channel) override;
  std::string DeviceText(const SoundDevice& device, bool capture) override;

  // Writes everything played so far and closes the output (the destructor does it too).
  void FinishOutput();
  // Played frames held back because an open stream may still add to them.
  std::int64_t MixPendingFrames() const;

 private:
  struct Queued {
    double DueMs;
    std::vector<std::int16_t> Samples;
  };
  struct Playback {
    bool Open = false;
    unsigned Rate = 0;
    std::deque<Queued> Queue;
    double LastDueMs = 0;
    std::int64_t Cursor = 0;
  };

  double NowMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  bool FromStdin() const { return options_.Input == "-"; }
  void CaptureTick();
  void StdinReadable();
  // Hands one buffer to the engine; false when capture was closed or reopened meanwhile.
  bool Deliver(const std::vector<std::int16_t>& buffer);
  void FinishInput();
  void ScheduleCapture();
  void PlayTick();
  void SchedulePlayback();
  void FlushMix();

  FileSoundOptions options_;
  SoundEvents* events_ = nullptr;
  QElapsedTimer clock_;
  std::unique_ptr<QObject> context_;
  QTimer* captureTimer_;  // owned by context_
  QTimer* playTimer_;     // owned by context_

  bool captureOpen_ = false;
  std::uint64_t captureGeneration_ = 0;
  unsigned captureRate_ = 0;
  double captureStartMs_ = 0;
  std::int64_t captured_ = 0;
  bool sourceEnded_ = false;
  int tailLeft_ = 0;
  bool inputEndReported_ = false;
  std::unique_ptr<AudioFileReader> reader_;
  std::unique_ptr<QSocketNotifier> stdinNotifier_;
  std::vector<std::uint8_t> stdinBytes_;

  PerChannel<Playback> playback_;
  std::unique_ptr<OutputMix> mix_;
};

}  // namespace tonegate
