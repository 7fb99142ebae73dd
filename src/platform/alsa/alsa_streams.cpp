/*
 * Opens ALSA PCMs as interleaved 16-bit stereo at the requested rate, with periods of
 * kBufferFrames, and moves their audio with one thread per stream. AlsaCapture reads whole buffers
 * and passes them to deliver_, holding back while bufferCount of them are outstanding.
 * AlsaPlayback mixes one queued buffer from each waiting voice into a block and writes blocks. It
 * reports a voice's buffer done once the device's delay shows that the buffer's end frame has been
 * played. Both threads sleep on a WakeFd, woken by their owner or by a timeout computed from the
 * frames still to come. Errors ALSA can recover from are recovered; any other error is reported
 * once through lost_ and ends the thread.
 */
#include "platform/alsa/alsa_streams.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>

namespace tonegate {

namespace {

// The longest an I/O thread sleeps without looking at its device.
constexpr int kMaxWaitMs = 100;
// Mixed voices: a block waits for every voice still playing to have its next buffer, unless the
// device holds less than this, when a late voice gets silence instead.
constexpr std::int64_t kLowWaterFrames = 2 * kBufferFrames;
// Playback starts once this much is in the device, or once the engine has queued nothing for a
// buffer's time (a short transmission): a sound server that is handed a single period to start
// with can run dry at once.
constexpr snd_pcm_uframes_t kStartFrames = 4 * kBufferFrames;

// Maps a negative errno from alsa-lib to a SoundError code. The code for EINVAL depends on the
// step that failed, so the caller passes it in.
int ToSoundCode(int error, int invalidCode) {
  switch (-error) {
    case ENOENT:
    case ENXIO:
      return 2;  // device ID out of range
    case ENODEV:
      return 6;  // no device driver present
    case EBUSY:
    case EAGAIN:
      return 4;  // device already allocated
    case ENOMEM:
      return 7;  // memory allocation error
    case EINVAL:
      return invalidCode;
    case ENOSYS:
    case EOPNOTSUPP:
      return 8;  // function isn't supported
    default:
      return 1;
  }
}

SoundError AlsaError(int error, int invalidCode, const std::string& what) {
  return SoundError{ToSoundCode(error, invalidCode), what + ": " + snd_strerror(error)};
}

// Rounds up so a partial millisecond still waits long enough: 100 frames at 48000 Hz is 2.08 ms,
// which gives 3.
int FramesToMs(std::int64_t frames, unsigned rate) {
  return static_cast<int>(std::ceil(1000.0 * static_cast<double>(frames) / rate));
}

}  // namespace

std::vector<std::string> AlsaDeviceNames(snd_pcm_stream_t direction) {
  // "default" is present even when the hints cannot be read.
  std::vector<std::string> names = {"default"};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0) return names;
  const char* wanted = direction == SND_PCM_STREAM_CAPTURE ? "Input" : "Output";
  for (void** hint = hints; *hint; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    // A hint without IOID serves both directions.
    if (name && (!ioid || std::string(ioid) == wanted)) {
      const std::string text = name;
      // "null" discards playback and records garbage; it is no radio interface.
      if (text != "null" && std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
    free(name);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return names;
}

std::variant<snd_pcm_t*, SoundError> OpenAlsaPcm(const std::string& name, snd_pcm_stream_t direction,
                                                 unsigned rate, unsigned bufferCount) {
  snd_pcm_t* pcm = nullptr;
  // With a non-blocking PCM, reads and writes return -EAGAIN instead of waiting, which both I/O
  // threads rely on.
  if (const int err = snd_pcm_open(&pcm, name.c_str(), direction, SND_PCM_NONBLOCK); err < 0) {
    return AlsaError(err, 11, name);
  }
  // Closes the PCM on every later failure; hwOwner and swOwner free the parameter blocks.
  const auto fail = [pcm](int err, int invalidCode, const std::string& what) {
    snd_pcm_close(pcm);
    return AlsaError(err, invalidCode, what);
  };
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  const std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> hwOwner(hw,
                                                                                     snd_pcm_hw_params_free);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err < 0) return fail(err, 11, name);
  // Lets alsa-lib resample when the hardware lacks the requested rate.
  snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return fail(err, 8, "interleaved access");
  }
  if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0)
    return fail(err, 11, "16-bit samples");
  if ((err = snd_pcm_hw_params_set_channels(pcm, hw, 2)) < 0) return fail(err, 11, "2 channels");
  if ((err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) {
    return fail(err, 7, "sample rate " + std::to_string(rate) + " Hz");
  }
  // Period and ring sizes are requests, and the _near calls may adjust them. For example, a
  // bufferCount of 8 asks for a ring of 8 * kBufferFrames.
  snd_pcm_uframes_t period = kBufferFrames;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  snd_pcm_uframes_t ring = static_cast<snd_pcm_uframes_t>(bufferCount) * kBufferFrames;
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return fail(err, 7, "buffer setup");

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_malloc(&sw);
  const std::unique_ptr<snd_pcm_sw_params_t, void (*)(snd_pcm_sw_params_t*)> swOwner(sw,
                                                                                     snd_pcm_sw_params_free);
  snd_pcm_sw_params_current(pcm, sw);
  // The device counts as ready at one buffer of room or data. The playback start threshold below
  // is capped at the ring, because a ring smaller than kStartFrames could never reach a larger
  // threshold.
  snd_pcm_sw_params_set_avail_min(pcm, sw, kBufferFrames);
  // Capture is started by hand.
  snd_pcm_sw_params_set_start_threshold(
      pcm, sw, direction == SND_PCM_STREAM_PLAYBACK ? std::min(kStartFrames, ring) : ring);
  if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return fail(err, 11, "software parameters");
  // After prepare, playback starts once the threshold is written or StartIfQuiet starts it;
  // capture is started in AlsaCapture's constructor.
  if ((err = snd_pcm_prepare(pcm)) < 0) return fail(err, 1, "prepare");
  return pcm;
}

// An eventfd counter: each Wake adds 1, and Wait reads the counter back to zero, so several wakes
// before one wait collapse into a single wake-up.
WakeFd::WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// A negative timeout makes poll wait with no limit; AlsaPlayback::WaitMs returns -1 when nothing
// is pending.
void WakeFd::Wait(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) > 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  }
}

// ---------------------------------------------------------------------------------------------

AlsaCapture::AlsaCapture(snd_pcm_t* pcm, unsigned rate, unsigned bufferCount,
                         std::shared_ptr<AlsaCounters> counters, Deliver deliver, StreamLost lost)
    : pcm_(pcm),
      rate_(rate),
      bufferCount_(bufferCount),
      counters_(std::move(counters)),
      deliver_(std::move(deliver)),
      lost_(std::move(lost)) {
  // The capture start threshold is the whole ring, so the stream is started here, before the
  // thread begins reading.
  snd_pcm_start(pcm_);
  thread_ = std::thread([this] { Run(); });
}

AlsaCapture::~AlsaCapture() {
  // Wake cuts the thread's current sleep short so join returns promptly. The PCM is dropped and
  // closed only after the join, when no thread uses it.
  stop_ = true;
  wake_.Wake();
  thread_.join();
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

int AlsaCapture::Recover(int error) {
  // An overrun counts as lost audio. A suspend is resumed, retried every 10 ms while alsa-lib
  // answers EAGAIN. Both cases then go through prepare and start. Other errors come back unchanged
  // and end the stream.
  if (error == -EPIPE) ++counters_->CaptureOverruns;
  if (error == -ESTRPIPE) {
    while (snd_pcm_resume(pcm_) == -EAGAIN && !stop_) wake_.Wait(10);
  }
  if (error != -EPIPE && error != -ESTRPIPE) return error;
  if (const int err = snd_pcm_prepare(pcm_); err < 0) return err;
  return std::min(snd_pcm_start(pcm_), 0);
}

void AlsaCapture::Run() {
  std::vector<std::int16_t> buffer(kBufferSamples);
  // filled counts frames, and the buffer is stereo, so the write position in samples is 2 *
  // filled.
  std::size_t filled = 0;  // frames
  while (!stop_) {
    // Reads at most what completes the current buffer. When nothing is available, the non-blocking
    // PCM returns -EAGAIN, which is treated as 0 frames.
    snd_pcm_sframes_t got = snd_pcm_readi(pcm_, buffer.data() + 2 * filled, kBufferFrames - filled);
    if (got == -EAGAIN) got = 0;
    if (got < 0) {
      // Whatever part of a buffer was read before the gap no longer lines up with what follows.
      filled = 0;
      const int error = Recover(static_cast<int>(got));
      if (error == 0) continue;
      lost_(snd_strerror(error));  // the device is gone; the stream stays silent until reopened
      return;
    }
    filled += static_cast<std::size_t>(got);
    if (filled == static_cast<std::size_t>(kBufferFrames)) {
      filled = 0;
      // A full buffer goes out only while fewer than bufferCount are outstanding. Otherwise it is
      // dropped, counted as an overrun, and the same vector is refilled.
      if (outstanding_ >= bufferCount_) {
        ++counters_->CaptureOverruns;
      } else {
        ++outstanding_;
        deliver_(buffer);
      }
      continue;
    }
    // A partial read loops straight back; only an empty read sleeps.
    if (got == 0) {
      // Sleeps for the frames still missing after what is already available. For example, 480
      // frames missing at 48000 Hz gives 10 ms. A missing count of zero or less still waits 1 ms,
      // and every wait is capped at kMaxWaitMs.
      const snd_pcm_sframes_t avail = std::max<snd_pcm_sframes_t>(snd_pcm_avail(pcm_), 0);
      const std::int64_t missing = kBufferFrames - static_cast<std::int64_t>(filled) - avail;
      wake_.Wait(std::clamp(FramesToMs(missing, rate_), 1, kMaxWaitMs));
    }
  }
}

// ---------------------------------------------------------------------------------------------

AlsaPlayback::AlsaPlayback(snd_pcm_t* pcm, std::string device, unsigned rate,
                           std::shared_ptr<AlsaCounters> counters, Done done, StreamLost lost)
    : pcm_(pcm),
      device_(std::move(device)),
      rate_(rate),
      counters_(std::move(counters)),
      done_(std::move(done)),
      lost_(std::move(lost)) {
  // The PCM is already prepared, so the thread only has to write blocks; the device starts at the
  // threshold or through StartIfQuiet.
  thread_ = std::thread([this] { Run(); });
}

AlsaPlayback::~AlsaPlayback() {
  stop_ = true;
  wake_.Wake();
  thread_.join();
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

void AlsaPlayback::AddVoice(std::uint64_t voiceId, int channel) {
  const std::lock_guard lock(mutex_);
  voices_.push_back(Voice{voiceId, channel, {}, {}});
}

bool AlsaPlayback::RemoveVoice(std::uint64_t voiceId) {
  const std::lock_guard lock(mutex_);
  std::erase_if(voices_, [voiceId](const Voice& v) { return v.Id == voiceId; });
  // Returns true while another voice still uses the stream.
  return !voices_.empty();
}

void AlsaPlayback::Queue(std::uint64_t voiceId, std::span<const std::int16_t> interleaved) {
  // Each Queue call becomes exactly one buffer: shorter input is padded with silence, and longer
  // input is cut at kBufferSamples.
  std::vector<std::int16_t> buffer(kBufferSamples, 0);
  std::copy_n(interleaved.begin(), std::min<std::size_t>(interleaved.size(), buffer.size()), buffer.begin());
  {
    const std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
      // A buffer for an unknown voice id is dropped.
      if (v.Id == voiceId) v.Waiting.push_back(std::move(buffer));
    }
    // lastQueued_ drives the quiet-time test in QuietMs.
    lastQueued_ = std::chrono::steady_clock::now();
  }
  wake_.Wake();
}

void AlsaPlayback::Run() {
  while (!stop_) {
    int waitMs = -1;
    {
      const std::lock_guard lock(mutex_);
      // Each pass holds the mutex while it updates played_, reports the buffers that have been
      // played, writes any ready blocks and picks the next sleep; the sleep itself happens outside
      // the lock, so Queue is never held up by it.
      int error = TrackPlayed();
      for (Voice& v : voices_) {
        while (!v.Ends.empty() && v.Ends.front() <= played_) {
          v.Ends.pop_front();
          // Ends holds frame positions in order, so the done reports come out in queue order.
          // done_ runs with the mutex held.
          done_(v.Id, v.Channel);
        }
        // A voice that has played audio and has nothing left to play or queue is starved, and its
        // next buffer counts one underrun. A voice's first buffer never counts, because HadAudio
        // is still false then.
        if (v.HadAudio && v.Ends.empty() && v.Waiting.empty()) v.Starved = true;
      }
      if (error == 0) error = WriteBlocks();
      if (error != 0) {
        // The device is gone; what is queued will never be reported played.
        lost_(snd_strerror(error));
        return;
      }
      StartIfQuiet();
      waitMs = WaitMs();
    }
    wake_.Wait(waitMs);
  }
}

int AlsaPlayback::Restart(int error) {
  if (error == -ESTRPIPE) {
    while (snd_pcm_resume(pcm_) == -EAGAIN && !stop_) wake_.Wait(10);
  }
  // The device ran dry or was suspended: everything written has been played.
  played_ = written_;
  if (const int err = snd_pcm_prepare(pcm_); err < 0) return err;
  // avail_ is refreshed after prepare so BlockReady sees the emptied ring.
  avail_ = snd_pcm_avail(pcm_);
  return avail_ < 0 ? static_cast<int>(avail_) : 0;
}

int AlsaPlayback::TrackPlayed() {
  avail_ = snd_pcm_avail(pcm_);
  snd_pcm_sframes_t delay = 0;
  const snd_pcm_state_t state = snd_pcm_state(pcm_);
  // A disconnected device is treated as gone, while an xrun or a suspend, seen in either avail or
  // the state, is restarted.
  if (state == SND_PCM_STATE_DISCONNECTED) return -ENODEV;
  if (avail_ == -EPIPE || avail_ == -ESTRPIPE || state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
    return Restart(avail_ == -ESTRPIPE || state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE : -EPIPE);
  }
  if (avail_ < 0) return static_cast<int>(avail_);
  if (state == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm_, &delay) == 0) {
    // played_ is written_ minus the device's delay and never moves back: with 9600 frames written
    // and a delay of 2400, 7200 have been played.
    played_ = std::max(played_, written_ - std::max<snd_pcm_sframes_t>(delay, 0));
  }
  return 0;
}

int AlsaPlayback::WriteBlocks() {
  while (true) {
    // blockWritten_ counts the frames of block_ already written, and block_ holds two samples per
    // frame. Equality therefore means the block is fully written, or still empty at the start, so
    // a new one may be mixed.
    if (blockWritten_ * 2 == block_.size()) {
      if (!BlockReady()) return 0;
      block_.assign(kBufferSamples, 0);
      // The sum is kept in 32 bits so that voices add without wrapping. It is clipped below: 30000
      // + 10000 becomes 32767.
      std::vector<std::int32_t> sum(kBufferSamples, 0);
      for (Voice& v : voices_) {
        if (v.Waiting.empty()) continue;
        const std::vector<std::int16_t>& samples = v.Waiting.front();
        for (int i = 0; i < kBufferSamples; ++i) sum[i] += samples[i];
        v.Waiting.pop_front();
        // A voice's buffer ends at frame assigned_ + kBufferFrames; once played_ reaches that
        // frame, Run reports it done.
        v.Ends.push_back(assigned_ + kBufferFrames);
        if (v.Starved) ++counters_->PlaybackUnderruns;
        v.Starved = false;
        v.HadAudio = true;
      }
      for (int i = 0; i < kBufferSamples; ++i)
        block_[i] = static_cast<std::int16_t>(std::clamp(sum[i], -32768, 32767));
      assigned_ += kBufferFrames;
      blockWritten_ = 0;
    }
    const snd_pcm_uframes_t left = block_.size() / 2 - blockWritten_;
    // Writes the rest of the block. A short write means the ring is full, so the loop stops until
    // the next wake.
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, block_.data() + 2 * blockWritten_, left);
    if (n == -EAGAIN) return 0;
    // After an underrun or suspend in the middle of a write, the stream is restarted and the same
    // remaining frames are written again.
    if (n == -EPIPE || n == -ESTRPIPE) {
      if (const int error = Restart(static_cast<int>(n)); error != 0) return error;
      continue;
    }
    if (n < 0) return static_cast<int>(n);
    blockWritten_ += static_cast<std::size_t>(n);
    written_ += n;
    // avail_ is kept current so BlockReady needs no second query in this pass.
    avail_ -= n;
    if (static_cast<snd_pcm_uframes_t>(n) < left) return 0;
  }
}

int AlsaPlayback::QuietMs() const {
  const auto quiet = std::chrono::steady_clock::now() - lastQueued_;
  // Gives the milliseconds left until one buffer's time has passed since the last Queue. If a
  // buffer lasts 20 ms and audio was queued 5 ms ago, this is 15; zero or less means the engine
  // has gone quiet.
  return FramesToMs(kBufferFrames, rate_) -
         static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count());
}

bool AlsaPlayback::Starting() const {
  const auto waiting = [](const Voice& v) { return !v.Waiting.empty(); };
  // True for a short transmission: the stream is prepared but not running, audio has been written
  // but not played, and nothing more is waiting.
  return snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && written_ > played_ &&
         !std::any_of(voices_.begin(), voices_.end(), waiting);
}

void AlsaPlayback::StartIfQuiet() {
  // Without this, a transmission shorter than the start threshold would sit in the device
  // unplayed.
  if (Starting() && QuietMs() <= 0) snd_pcm_start(pcm_);
}

bool AlsaPlayback::BlockReady() const {
  // A block needs a whole buffer of room and at least one voice with audio waiting.
  if (avail_ < kBufferFrames) return false;
  const auto waiting = [](const Voice& v) { return !v.Waiting.empty(); };
  if (!std::any_of(voices_.begin(), voices_.end(), waiting)) return false;
  // A voice whose audio is still playing will be refilled shortly; wait for it while the device
  // has enough to play, so that the voices stay in step.
  const auto late = [](const Voice& v) { return v.Waiting.empty() && !v.Ends.empty(); };
  // Suppose one voice has a buffer waiting while the other's last buffer is still playing. The
  // block waits for the second voice while at least kLowWaterFrames remain unplayed; below that
  // mark it is mixed without that voice, so the late voice gets silence.
  return !std::any_of(voices_.begin(), voices_.end(), late) || written_ - played_ < kLowWaterFrames;
}

int AlsaPlayback::WaitMs() const {
  // The sleep lasts until the earliest of four moments: a voice's next end frame, room for a
  // block, the point where a late voice is given up, or the quiet-time start. If none applies, as
  // on an idle stream, the result is -1.
  std::optional<std::int64_t> frames;
  const auto until = [&frames](std::int64_t f) { frames = frames ? std::min(*frames, f) : f; };
  for (const Voice& v : voices_) {
    if (!v.Ends.empty()) until(v.Ends.front() - played_);
  }
  const bool pending =
      blockWritten_ * 2 < block_.size() ||
      std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.Waiting.empty(); });
  if (pending) {
    if (avail_ < kBufferFrames) {
      until(kBufferFrames - std::max<snd_pcm_sframes_t>(avail_, 0));  // room for a block
    } else {
      // This is the number of frames until the buffered audio falls below the low-water mark.
      until(written_ - played_ - kLowWaterFrames);  // a late voice is given up on
    }
  }
  std::optional<int> ms;
  if (frames) ms = FramesToMs(*frames, rate_);
  if (Starting()) ms = ms ? std::min(*ms, QuietMs()) : QuietMs();
  // Waits fall between 1 ms and kMaxWaitMs, so the device is looked at again even if no wake
  // arrives.
  return ms ? std::clamp(*ms, 1, kMaxWaitMs) : -1;
}

}  // namespace tonegate
