#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ports/ports.h"
#include "platform/alsa/alsa_sound.h"

namespace tonegate {

// The PCM device names ALSA's hints list for a direction ("default" first).
std::vector<std::string> AlsaDeviceNames(snd_pcm_stream_t direction);

// An open PCM in 16-bit stereo at the rate, with periods of kBufferFrames and a ring of
// bufferCount periods, prepared and not yet started.
std::variant<snd_pcm_t*, SoundError> OpenAlsaPcm(const std::string& name, snd_pcm_stream_t direction,
                                                 unsigned rate, unsigned bufferCount);

// Wakes an I/O thread from its wait.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  void Wake();
  // Waits up to timeoutMs (-1: until woken) and consumes the wake-ups.
  void Wait(int timeoutMs);

 private:
  int fd_;
};

// Called on a stream's I/O thread, once, when the device failed for good (it went away, or it
// cannot be restarted after a gap); the thread has stopped then.
using StreamLost = std::function<void(std::string reason)>;

// One capture stream and its I/O thread, which reads whole buffers and hands each to deliver.
// At most bufferCount buffers are out with the engine at a time; audio that finds the ring taken
// is dropped and counted as an overrun, like audio the device itself lost.
class AlsaCapture {
 public:
  using Deliver = std::function<void(std::vector<std::int16_t> buffer)>;  // called on the I/O thread

  AlsaCapture(snd_pcm_t* pcm, unsigned rate, unsigned bufferCount, std::shared_ptr<AlsaCounters> counters,
              Deliver deliver, StreamLost lost);
  ~AlsaCapture();
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  // A delivered buffer has been handed back by the engine.
  void Returned() { --outstanding_; }

 private:
  void Run();
  // 0 once the stream runs again after error, else the error that stops it.
  int Recover(int error);

  snd_pcm_t* pcm_;
  unsigned rate_;
  unsigned bufferCount_;
  std::shared_ptr<AlsaCounters> counters_;
  Deliver deliver_;
  StreamLost lost_;
  std::atomic<unsigned> outstanding_{0};
  std::atomic<bool> stop_{false};
  WakeFd wake_;
  std::thread thread_;
};

// One playback stream and its I/O thread. It carries one voice per channel playing on it (two
// only when the channels are mixed here) and writes the voices' queued buffers, summed, in
// blocks of kBufferFrames. A buffer is reported to done once the device has played past its end.
class AlsaPlayback {
 public:
  using Done = std::function<void(std::uint64_t voiceId, int channel)>;  // called on the I/O thread

  AlsaPlayback(snd_pcm_t* pcm, std::string device, unsigned rate, std::shared_ptr<AlsaCounters> counters,
               Done done, StreamLost lost);
  ~AlsaPlayback();
  AlsaPlayback(const AlsaPlayback&) = delete;
  AlsaPlayback& operator=(const AlsaPlayback&) = delete;

  const std::string& Device() const { return device_; }
  unsigned Rate() const { return rate_; }

  void AddVoice(std::uint64_t voiceId, int channel);
  // Forgets the voice's queued buffers; false when no voice is left.
  bool RemoveVoice(std::uint64_t voiceId);
  void Queue(std::uint64_t voiceId, std::span<const std::int16_t> interleaved);

 private:
  struct Voice {
    std::uint64_t Id;
    int Channel;
    std::deque<std::vector<std::int16_t>> Waiting;  // not yet in a block
    std::deque<std::int64_t> Ends;                  // stream positions at which written buffers end
    bool HadAudio = false;
    bool Starved = false;
  };

  void Run();
  // Updates played_ from the device; recovers from an underrun. 0, or the error that stops the
  // stream.
  int TrackPlayed();
  // Restarts the device after an underrun or a suspension: 0, or the error that stops the stream.
  int Restart(int error);
  // Moves waiting buffers into the device while it has room: 0, or the error that stops the stream.
  int WriteBlocks();
  // Whether the next block can be mixed and written now.
  bool BlockReady() const;
  // Whether the stream has audio in the device, has not started and has nothing more waiting.
  bool Starting() const;
  // Milliseconds until the engine has queued nothing for a buffer's time.
  int QuietMs() const;
  void StartIfQuiet();
  int WaitMs() const;

  snd_pcm_t* pcm_;
  std::string device_;
  unsigned rate_;
  std::shared_ptr<AlsaCounters> counters_;
  Done done_;
  StreamLost lost_;

  std::mutex mutex_;  // guards voices_ and lastQueued_
  std::vector<Voice> voices_;
  std::chrono::steady_clock::time_point lastQueued_;

  // I/O thread only:
  std::vector<std::int16_t> block_;  // the block being written
  std::size_t blockWritten_ = 0;     // frames of block_ already in the device
  std::int64_t assigned_ = 0;        // frames put into blocks so far
  std::int64_t written_ = 0;         // frames handed to the device so far
  std::int64_t played_ = 0;          // frames the device has played so far
  snd_pcm_sframes_t avail_ = 0;

  std::atomic<bool> stop_{false};
  WakeFd wake_;
  std::thread thread_;
};

}  // namespace tonegate
