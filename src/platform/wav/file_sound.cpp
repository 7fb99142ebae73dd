/*
 * Stands in for a sound device. Capture reads an audio file, or raw 16-bit little-endian samples
 * from stdin. Playback mixes both channels into a WAV file or raw samples on stdout. Capture is
 * driven by a single-shot timer that paces buffers at the capture rate, or by data arriving on
 * stdin; after the input ends it hands out silent tail buffers and reports the end once. Each
 * played buffer gets a due time, and PlayTick adds it to OutputMix at its channel's cursor.
 * FlushMix writes frames only up to the least advanced open cursor.
 */
#include "platform/wav/file_sound.h"

#include <sndfile.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/wav/audio_file_reader.h"

namespace tonegate {

// The played audio of both channels on one timeline, written out as far as no open stream can
// still add to it.
class OutputMix {
 public:
  // "-" writes raw little-endian samples to stdout, and any other non-empty target becomes a
  // 16-bit stereo WAV file. An empty target gives a mix that writes nowhere.
  static std::unique_ptr<OutputMix> Open(const std::string& target, unsigned rate, std::string& reason) {
    auto mix = std::unique_ptr<OutputMix>(new OutputMix);
    if (target == "-") {
      mix->fd_ = STDOUT_FILENO;
    } else if (!target.empty()) {
      SF_INFO info{};
      info.samplerate = static_cast<int>(rate);
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      mix->file_ = sf_open(target.c_str(), SFM_WRITE, &info);
      if (!mix->file_) {
        reason = target + ": " + sf_strerror(nullptr);
        return nullptr;
      }
    }
    return mix;
  }

  // Writes every pending frame, whatever the cursors, before closing the file.
  ~OutputMix() {
    Flush(End());
    if (file_) sf_close(file_);
  }

  // End is the frame after the last one pending, and Pending counts frames, not samples.
  std::int64_t End() const { return written_ + static_cast<std::int64_t>(pending_.size() / 2); }
  std::int64_t Pending() const { return static_cast<std::int64_t>(pending_.size() / 2); }

  // position must not be before written_. Sums are kept in 32 bits so that overlapping channels do
  // not wrap before Flush clamps them. For example, with written_ 1000 and position 1024, adding
  // starts at sample 48, and any gap is filled with zeros.
  void Add(std::int64_t position, std::span<const std::int16_t> interleaved) {
    const std::size_t offset = static_cast<std::size_t>(2 * (position - written_));
    if (pending_.size() < offset + interleaved.size()) pending_.resize(offset + interleaved.size(), 0);
    for (std::size_t i = 0; i < interleaved.size(); ++i) pending_[offset + i] += interleaved[i];
  }

  // Each frame is written and dropped from the front once: linear in what passes through.
  void Flush(std::int64_t upTo) {
    // An upTo before written_ writes nothing, and one past End writes only what is pending. For
    // example, with written_ 100, 50 frames pending and upTo 130, it writes 30 frames.
    const std::size_t samples =
        static_cast<std::size_t>(2 * std::clamp<std::int64_t>(upTo - written_, 0, Pending()));
    if (samples == 0) return;
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
      out[i] = static_cast<std::int16_t>(std::clamp(pending_[i], -32768, 32767));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(samples));
    written_ += static_cast<std::int64_t>(samples / 2);
    if (file_) sf_writef_short(file_, out.data(), static_cast<sf_count_t>(samples / 2));
    if (fd_ >= 0) WriteRaw(out);
  }

 private:
  OutputMix() = default;

  // The byte order is little-endian whatever the host's. The write is retried on EINTR and stops
  // without a word on any other error or a zero write.
  void WriteRaw(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  std::int64_t written_ = 0;
  std::deque<std::int32_t> pending_;  // interleaved sums of the frames from written_ on
};

// Both timers and every connection belong to context_, so destroying context_ stops them and cuts
// the lambdas before the rest of the object goes.
FileSound::FileSound(FileSoundOptions options)
    : options_(std::move(options)),
      context_(std::make_unique<QObject>()),
      captureTimer_(new QTimer(context_.get())),
      playTimer_(new QTimer(context_.get())) {
  clock_.start();
  for (QTimer* timer : {captureTimer_, playTimer_}) {
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
  }
  QObject::connect(captureTimer_, &QTimer::timeout, context_.get(), [this] { CaptureTick(); });
  QObject::connect(playTimer_, &QTimer::timeout, context_.get(), [this] { PlayTick(); });
}

// The notifier and context_ go first, so that no tick or read can run while the final flush writes
// out the mix.
FileSound::~FileSound() {
  stdinNotifier_.reset();
  context_.reset();
  FinishOutput();
}

std::vector<std::string> FileSound::CaptureDevices() {
  return {options_.Input};
}
std::vector<std::string> FileSound::PlaybackDevices() {
  return {options_.Output};
}

std::string FileSound::DeviceText(const SoundDevice&, bool capture) {
  const std::string& target = capture ? options_.Input : options_.Output;
  if (target.empty()) return capture ? "nothing (no --audio-in)" : "nowhere (no --audio-out)";
  if (target == "-") return capture ? "raw audio on stdin" : "raw audio on stdout";
  return "file " + target;
}

// reader_ is kept across reopening, so a reopened capture goes on from where the file stopped.
// Resetting captured_ and captureStartMs_ restarts the pace from now.
std::optional<SoundError> FileSound::OpenCapture(const SoundDevice&, unsigned rate, unsigned) {
  CloseCapture();
  if (options_.Input.empty()) return SoundError{2, "no input file"};
  if (rate == 0) return SoundError{7, "sample rate 0"};
  if (!FromStdin() && !reader_) {
    std::string reason;
    reader_ = AudioFileReader::Open(options_.Input, rate, reason);
    if (!reader_) return SoundError{2, reason};
  }
  captureOpen_ = true;
  ++captureGeneration_;
  captureRate_ = rate;
  captureStartMs_ = NowMs();
  captured_ = 0;
  // The stdin notifier is made only while stdin may still bring data. After the end, the timer
  // gives the tail and silence.
  if (FromStdin() && !sourceEnded_) {
    stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(stdinNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                     [this] { StdinReadable(); });
  }
  ScheduleCapture();
  return std::nullopt;
}

// Bumping the generation makes a Deliver that is still running return false.
void FileSound::CloseCapture() {
  captureOpen_ = false;
  ++captureGeneration_;
  captureTimer_->stop();
  stdinNotifier_.reset();
}

// Due times count from captureStartMs_, so a late tick does not push back the ones after it. For
// example, with 480-frame buffers at 48000 Hz, the third buffer is due 30 ms after the start.
void FileSound::ScheduleCapture() {
  if (!captureOpen_ || (inputEndReported_ && !options_.SilenceAfterInput)) return;
  if (FromStdin() && !sourceEnded_) return;  // driven by the arrival of data
  // In Fast mode, and for stdin's tail buffers before the end is reported, the next tick comes at
  // once.
  if (options_.Fast || (FromStdin() && !inputEndReported_)) {
    captureTimer_->start(0);
    return;
  }
  if (FromStdin()) {
    // The pipe's own pace is unknown: the silence after it comes at the capture rate.
    captureTimer_->start(static_cast<int>(std::ceil(1000.0 * kBufferFrames / captureRate_)));
    return;
  }
  const double dueMs =
      captureStartMs_ + 1000.0 * static_cast<double>((captured_ + 1) * kBufferFrames) / captureRate_;
  captureTimer_->start(static_cast<int>(std::max(0.0, std::ceil(dueMs - NowMs()))));
}

// captured_ counts the buffer before the callback. A false result means the handler closed or
// reopened capture, and the caller must stop.
bool FileSound::Deliver(const std::vector<std::int16_t>& buffer) {
  const std::uint64_t generation = captureGeneration_;
  ++captured_;
  if (events_) events_->CaptureBufferReady(buffer, kBufferBytes);
  return captureOpen_ && generation == captureGeneration_;
}

// The timer runs before the end only for a file, because stdin data comes through StdinReadable.
// That makes reader_ present whenever this branch reads.
void FileSound::CaptureTick() {
  std::vector<std::int16_t> buffer(kBufferSamples, 0);
  if (!sourceEnded_) {
    const std::size_t frames = reader_->Read(buffer);
    // A short read ends the input. Its frames still go out, padded with the zeros the buffer
    // starts with.
    if (frames < static_cast<std::size_t>(kBufferFrames)) FinishInput();
    if (frames > 0 && !Deliver(buffer)) return;
  } else if (tailLeft_ > 0) {
    --tailLeft_;
    if (!Deliver(buffer)) return;
  } else {
    if (!inputEndReported_) {
      inputEndReported_ = true;
      // InputEnded is called once, after the last tail buffer.
      if (options_.InputEnded) options_.InputEnded();
    }
    if (!options_.SilenceAfterInput || !Deliver(buffer)) return;
  }
  ScheduleCapture();
}

void FileSound::FinishInput() {
  sourceEnded_ = true;
  tailLeft_ = kTailBuffers;
}

// Bytes gather until a whole buffer is there. A read error other than EINTR or EAGAIN counts as
// the end, just as end of file does.
void FileSound::StdinReadable() {
  std::uint8_t chunk[kBufferBytes];
  const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) stdinBytes_.insert(stdinBytes_.end(), chunk, chunk + n);
  const bool ended = n <= 0;
  if (ended) {
    stdinNotifier_.reset();
    FinishInput();
    // At the end, a partial buffer is padded with zeros to a full one so that its samples are
    // still delivered.
    if (!stdinBytes_.empty()) stdinBytes_.resize(kBufferBytes, 0);
  }
  while (stdinBytes_.size() >= static_cast<std::size_t>(kBufferBytes)) {
    std::vector<std::int16_t> buffer(kBufferSamples);
    for (int i = 0; i < kBufferSamples; ++i) {
      // Each sample is two bytes, low byte first.
      buffer[i] = static_cast<std::int16_t>(stdinBytes_[2 * i] | (stdinBytes_[2 * i + 1] << 8));
    }
    stdinBytes_.erase(stdinBytes_.begin(), stdinBytes_.begin() + kBufferBytes);
    if (!Deliver(buffer)) return;
  }
  // Once stdin has ended, the timer takes over the tail buffers and the end report.
  if (ended) ScheduleCapture();
}

// Channels are 1 and 2, so 3 - channel is the other one. The mix is opened once and kept until
// FinishOutput.
std::optional<SoundError> FileSound::OpenPlayback(int channel, const SoundDevice&, unsigned rate, unsigned) {
  if (!IsChannel(channel)) return SoundError{11, "no such channel"};
  if (rate == 0) return SoundError{7, "sample rate 0"};
  // Without an output a transmission would vanish while counting as sent.
  if (options_.Output.empty()) return SoundError{2, "no --audio-out was given"};
  ClosePlayback(channel);
  if (!mix_) {
    std::string reason;
    mix_ = OutputMix::Open(options_.Output, rate, reason);
    if (!mix_) return SoundError{1, reason};
  }
  const Playback& other = playback_[3 - channel];
  Playback& p = playback_[channel];
  p.Open = true;
  p.Rate = rate;
  p.LastDueMs = NowMs();
  // A channel that opens while the other is open joins it at that cursor on the shared timeline;
  // otherwise it starts after everything already mixed.
  p.Cursor = other.Open ? other.Cursor : mix_->End();
  return std::nullopt;
}

void FileSound::QueuePlayback(int channel, std::span<const std::int16_t> interleaved) {
  if (!IsChannel(channel) || !playback_[channel].Open) return;
  Playback& p = playback_[channel];
  std::vector<std::int16_t> samples(kBufferSamples, 0);
  // Each queued buffer is cut or zero-padded to exactly one buffer.
  std::copy_n(interleaved.begin(), std::min<std::size_t>(interleaved.size(), samples.size()),
              samples.begin());
  double due = 0;
  if (!options_.Fast) {
    // Buffers sent back to back are spaced one buffer length apart, while a pause restarts the
    // chain from now. In Fast mode every buffer is due at once.
    due = std::max(p.LastDueMs, NowMs()) + 1000.0 * kBufferFrames / p.Rate;
    p.LastDueMs = due;
  }
  p.Queue.push_back({due, std::move(samples)});
  SchedulePlayback();
}

void FileSound::ClosePlayback(int channel) {
  if (!IsChannel(channel) || !playback_[channel].Open) return;
  // Resetting drops the queued buffers without PlaybackBufferDone. The flush that follows is no
  // longer held back by this cursor.
  playback_[channel] = Playback{};
  FlushMix();
  SchedulePlayback();
}

// The timer is set for the earliest due buffer of any channel, or stopped when no buffer is
// queued.
void FileSound::SchedulePlayback() {
  double next = -1;
  for (const Playback& p : playback_) {
    if (!p.Queue.empty() && (next < 0 || p.Queue.front().DueMs < next)) next = p.Queue.front().DueMs;
  }
  if (next < 0) {
    playTimer_->stop();
    return;
  }
  playTimer_->start(static_cast<int>(std::max(0.0, std::ceil(next - NowMs()))));
}

void FileSound::PlayTick() {
  // In real time the buffer due first plays first. As fast as possible every buffer is due at
  // once: the stream that lags behind on the timeline plays, so both streams advance together
  // and the mix never holds more than about a buffer that cannot be written yet.
  const auto order = [this](const Playback& p) {
    return options_.Fast ? static_cast<double>(p.Cursor) : p.Queue.front().DueMs;
  };
  // Channel 0 means that no buffer is due yet.
  int channel = 0;
  for (int ch = 1; ch <= kChannelCount; ++ch) {
    const Playback& p = playback_[ch];
    if (p.Queue.empty() || p.Queue.front().DueMs > NowMs()) continue;
    if (channel == 0 || order(p) < order(playback_[channel])) channel = ch;
  }
  if (channel != 0) {
    Playback& p = playback_[channel];
    // Mixing in one buffer moves this channel's cursor, which may let FlushMix write more frames.
    mix_->Add(p.Cursor, p.Queue.front().Samples);
    p.Cursor += kBufferFrames;
    p.Queue.pop_front();
    FlushMix();
    if (events_) events_->PlaybackBufferDone(channel);
  }
  SchedulePlayback();
}

// Writes up to the least cursor among the open channels, so a channel that is still playing can
// still add to those frames. With no channel open, everything pending is written.
void FileSound::FlushMix() {
  if (!mix_) return;
  std::int64_t upTo = mix_->End();
  for (const Playback& p : playback_) {
    if (p.Open) upTo = std::min(upTo, p.Cursor);
  }
  mix_->Flush(upTo);
}

std::int64_t FileSound::MixPendingFrames() const {
  return mix_ ? mix_->Pending() : 0;
}

// Destroying the mix writes what is pending and closes the file. A later OpenPlayback opens the
// target anew.
void FileSound::FinishOutput() {
  mix_.reset();
}

}  // namespace tonegate
