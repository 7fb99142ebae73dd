/*
 * Runs FileSound through its SoundEvents callbacks using real WAV files and raw pipes, and turns
 * the Qt event loop with RunUntil until an end callback or a count of finished buffers shows the
 * work is done. Recorder collects captured samples, finished playback channels and their
 * timestamps. WriteWav and ReadWav use libsndfile to build inputs and read back results, and
 * Buffer makes ramped stereo buffers whose values show order and mixing. Each test calls SetEvents
 * before opening capture or playback, and an empty optional from either open means it succeeded.
 */
#include "platform/wav/file_sound.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cmath>

#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "support/tone.h"

namespace tonegate {
namespace {

using test::RunUntil;
using test::StereoTone;
using test::TempDir;
using test::ToneAmplitude;

constexpr unsigned kRate = 11025;

class Recorder final : public SoundEvents {
 public:
  Recorder() { clock_.start(); }
  // Every capture buffer must be full-sized, even the last partial one and the silent tail, so
  // padding is checked here.
  void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) override {
    EXPECT_EQ(byteCount, kBufferBytes);
    Captured.insert(Captured.end(), interleaved.begin(), interleaved.end());
    ++Buffers;
    // Each time is measured from construction, so the pacing test can compare it with multiples of
    // one buffer's duration.
    CaptureNs.push_back(clock_.nsecsElapsed());
  }
  void PlaybackBufferDone(int channel) override {
    Done.push_back(channel);
    DoneNs.push_back(clock_.nsecsElapsed());
  }
  // A failure callback fails the test but does not stop it.
  void CaptureFailed(const std::string&, const std::string& reason) override { ADD_FAILURE() << reason; }
  void PlaybackFailed(int, const std::string&, const std::string& reason) override { ADD_FAILURE() << reason; }

  std::vector<std::int16_t> Captured;
  int Buffers = 0;
  std::vector<int> Done;
  // Nanoseconds since the recorder was made.
  std::vector<qint64> CaptureNs;
  std::vector<qint64> DoneNs;

 private:
  QElapsedTimer clock_;
};

// Writes 16-bit PCM, so each float is stored as a rounded sample. The capture test depends on this
// exact rounding.
void WriteWav(const std::filesystem::path& path, int rate, int channels, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // The frame count is the number of samples divided by channels, e.g. 10 interleaved stereo
  // floats write 5 frames.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

// Returns an empty vector, with info zeroed, if the file cannot be opened. The callers' frame
// checks then fail instead of reading garbage.
std::vector<std::int16_t> ReadWav(const std::filesystem::path& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// The sample at frame i is the side's base value plus i, and a zero base stays all zero. So
// Buffer(1000, 0) has 1003 on the left at frame 3 and 0 on the right, and adding Buffer(1000, 0)
// to Buffer(0, -1000) gives exactly Buffer(1000, -1000).
std::vector<std::int16_t> Buffer(std::int16_t left, std::int16_t right) {
  std::vector<std::int16_t> b(kBufferSamples);
  for (int i = 0; i < kBufferFrames; ++i) {
    b[2 * i] = static_cast<std::int16_t>(left == 0 ? 0 : left + i);
    b[2 * i + 1] = static_cast<std::int16_t>(right == 0 ? 0 : right + i);
  }
  return b;
}

TEST(FileSoundTest, FileAtTheCaptureRateComesBackUnchangedThenSilenceThenEnd) {
  const TempDir dir("file-sound-exact");
  // The extra 100 frames make a fourth, partial buffer, so the expected count is 4 plus the silent
  // tail buffers.
  const std::size_t frames = 3 * kBufferFrames + 100;
  std::vector<float> samples(2 * frames);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(static_cast<int>(i % 2000) - 1000) / 32768.0f;
  WriteWav(dir / "in.wav", kRate, 2, samples);

  int ended = 0;
  FileSound sound({(dir / "in.wav").string(), "", true, [&ended] { ++ended; }});
  Recorder recorder;
  sound.SetEvents(&recorder);
  // The 32 is passed through unchanged; a false result means capture opened.
  ASSERT_FALSE(sound.OpenCapture({}, kRate, 32));
  ASSERT_TRUE(RunUntil([&] { return ended > 0; }));

  EXPECT_EQ(recorder.Buffers, 4 + FileSound::kTailBuffers);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(recorder.Captured[i], static_cast<std::int16_t>(std::lround(samples[i] * 32768.0f))) << i;
  }
  // Everything after the file's audio, which is the padding and the tail buffers, must be exact
  // zeros.
  for (std::size_t i = samples.size(); i < recorder.Captured.size(); ++i)
    ASSERT_EQ(recorder.Captured[i], 0) << i;
  // The end callback runs exactly once, even though the loop stopped at the first call.
  EXPECT_EQ(ended, 1);
}

TEST(FileSoundTest, OtherRatesAreResampledMonoFeedsTheLeftSide) {
  struct Case {
    int rate;
    int channels;
    double leftFreq;
    double rightFreq;  // 0: the right side must stay silent
  };
  // The cases cover mono upsampling from 22050 Hz and stereo downsampling from 48000 Hz, plus
  // stereo upsampling from 8000 Hz.
  const Case cases[] = {{22050, 1, 1000, 0}, {48000, 2, 700, 1900}, {8000, 2, 1200, 2200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const TempDir dir("file-sound-resample");
    const int seconds = 2;
    std::vector<float> samples;
    for (int i = 0; i < seconds * c.rate; ++i) {
      const double t = static_cast<double>(i) / c.rate;
      samples.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.leftFreq * t)));
      if (c.channels == 2)
        samples.push_back(static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * c.rightFreq * t)));
    }
    WriteWav(dir / "in.wav", c.rate, c.channels, samples);

    bool ended = false;
    FileSound sound({(dir / "in.wav").string(), "", true, [&ended] { ended = true; }});
    Recorder recorder;
    sound.SetEvents(&recorder);
    ASSERT_FALSE(sound.OpenCapture({}, kRate, 32));
    ASSERT_TRUE(RunUntil([&] { return ended; }));

    // Two seconds at the capture rate is 22050 frames, rounded up to whole buffers, plus the tail.
    const std::size_t audioFrames = static_cast<std::size_t>(seconds) * kRate;
    EXPECT_EQ(recorder.Buffers,
              static_cast<int>((audioFrames + kBufferFrames - 1) / kBufferFrames) + FileSound::kTailBuffers);
    // The middle second, away from the resampler's edges.
    const std::vector<std::int16_t> middle(recorder.Captured.begin() + 2 * (kRate / 2),
                                           recorder.Captured.begin() + 2 * (kRate / 2 + kRate));
    EXPECT_NEAR(ToneAmplitude(middle, 0, c.leftFreq, kRate), 0.5 * 32768, 0.01 * 32768);
    // Little amplitude 50 Hz away means the tone was neither shifted nor smeared by resampling.
    EXPECT_LT(ToneAmplitude(middle, 0, c.leftFreq + 50, kRate), 0.01 * 32768);
    if (c.rightFreq > 0) {
      EXPECT_NEAR(ToneAmplitude(middle, 1, c.rightFreq, kRate), 0.25 * 32768, 0.01 * 32768);
      // The right side shows no trace of the left tone, so the channels are not mixed or swapped.
      EXPECT_LT(ToneAmplitude(middle, 1, c.leftFreq, kRate), 0.01 * 32768);
    } else {
      // Odd indices are right-side samples, and mono input must leave every one of them exactly
      // zero.
      for (std::size_t i = 1; i < recorder.Captured.size(); i += 2) ASSERT_EQ(recorder.Captured[i], 0);
    }
  }
}

TEST(FileSoundTest, MissingInputFileFailsToOpen) {
  FileSound sound({"/nonexistent/in.wav", "", true, {}});
  const std::optional<SoundError> error = sound.OpenCapture({}, kRate, 32);
  ASSERT_TRUE(error);
  // The missing file gives code 2, and the reason names the path.
  EXPECT_EQ(error->Code, 2);
  EXPECT_NE(error->Reason.find("/nonexistent/in.wav"), std::string::npos);
}

// With an input file and no output, a transmission has nowhere to go: playback does not open,
// so nothing counts as sent. The summary names what each direction uses.
TEST(FileSoundTest, NoOutputRefusesPlaybackAndEachDirectionSaysWhatItUses) {
  FileSound sound({"/tmp/in.wav", "", true, {}});
  const std::optional<SoundError> error = sound.OpenPlayback(1, {}, kRate, 32);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Reason, "no --audio-out was given");
  EXPECT_EQ(sound.DeviceText({}, true), "file /tmp/in.wav");
  EXPECT_EQ(sound.DeviceText({}, false), "nowhere (no --audio-out)");
  // "-" for either side selects raw audio on stdin or stdout instead of a file.
  FileSound pipes({"-", "-", true, {}});
  EXPECT_EQ(pipes.DeviceText({}, true), "raw audio on stdin");
  EXPECT_EQ(pipes.DeviceText({}, false), "raw audio on stdout");
}

TEST(FileSoundTest, PlayedBuffersAreWrittenInPlayOrderOverlappingStreamsSummed) {
  const TempDir dir("file-sound-play");
  const std::filesystem::path out = dir / "out.wav";
  {
    FileSound sound({"", out.string(), true, {}});
    Recorder recorder;
    sound.SetEvents(&recorder);
    ASSERT_FALSE(sound.OpenPlayback(1, {}, kRate, 32));
    // Channel 1 gets three buffers and channel 2 gets two, so the first two output buffers hold
    // both sides and the third holds only channel 1.
    ASSERT_FALSE(sound.OpenPlayback(2, {}, kRate, 32));
    for (std::int16_t n = 1; n <= 3; ++n)
      sound.QueuePlayback(1, Buffer(static_cast<std::int16_t>(1000 * n), 0));
    for (std::int16_t n = 1; n <= 2; ++n)
      sound.QueuePlayback(2, Buffer(0, static_cast<std::int16_t>(-1000 * n)));
    // Waiting for all five completions means both streams have been mixed before they are closed.
    ASSERT_TRUE(RunUntil([&] { return recorder.Done.size() == 5; }));
    EXPECT_EQ(std::count(recorder.Done.begin(), recorder.Done.end(), 1), 3);
    sound.ClosePlayback(1);
    sound.ClosePlayback(2);
    // A later transmission follows directly.
    ASSERT_FALSE(sound.OpenPlayback(1, {}, kRate, 32));
    sound.QueuePlayback(1, Buffer(7000, 7000));
    ASSERT_TRUE(RunUntil([&] { return recorder.Done.size() == 6; }));
    // This buffer is queued, then dropped by ClosePlayback before it plays, so the file ends with
    // four buffers, not five.
    sound.QueuePlayback(1, Buffer(8000, 0));
    sound.ClosePlayback(1);  // before it was played
  }
  // The file is read only after the FileSound has gone out of scope at the end of the block above.
  SF_INFO info;
  const std::vector<std::int16_t> written = ReadWav(out, info);
  EXPECT_EQ(info.samplerate, static_cast<int>(kRate));
  EXPECT_EQ(info.channels, 2);
  ASSERT_EQ(info.frames, 4 * kBufferFrames);
  const std::vector<std::vector<std::int16_t>> expected = {Buffer(1000, -1000), Buffer(2000, -2000),
                                                           Buffer(3000, 0), Buffer(7000, 7000)};
  for (std::size_t b = 0; b < expected.size(); ++b) {
    const std::vector<std::int16_t> got(written.begin() + b * kBufferSamples,
                                        written.begin() + (b + 1) * kBufferSamples);
    EXPECT_EQ(got, expected[b]) << "buffer " << b;
  }
}

// Both channels transmitting at once, as fast as possible, each keeping its ring of buffers full
// the way the engine does: the streams advance together, so the mix holds no more than a buffer or
// so at any time (it used to hold one stream's whole transmission and grow without bound), and
// every frame comes out with both sides.
TEST(FileSoundTest, TwoStreamsAtFullSpeedAdvanceTogether) {
  const TempDir dir("file-sound-two");
  const std::filesystem::path out = dir / "out.wav";
  constexpr int kRing = 8;
  constexpr int kPerChannel = 300;
  {
    FileSound sound({"", out.string(), true, {}});
    // Each completion queues a replacement until the channel has queued 300, which keeps 8 buffers
    // in flight on each channel.
    class Feeder final : public SoundEvents {
     public:
      explicit Feeder(FileSound& sound) : sound_(sound) {}
      void CaptureBufferReady(std::span<const std::int16_t>, int) override {}
      void PlaybackBufferDone(int channel) override {
        ++Done[channel - 1];
        // MixPendingFrames is sampled at every completion, and the largest value must stay within
        // two buffers.
        MostPending = std::max(MostPending, sound_.MixPendingFrames());
        if (Queued[channel - 1] < kPerChannel) Queue(channel);
      }
      void CaptureFailed(const std::string&, const std::string& reason) override { ADD_FAILURE() << reason; }
      void PlaybackFailed(int, const std::string&, const std::string& reason) override { ADD_FAILURE() << reason; }
      void Queue(int channel) {
        ++Queued[channel - 1];
        sound_.QueuePlayback(channel, channel == 1 ? Buffer(1000, 0) : Buffer(0, -1000));
      }
      FileSound& sound_;
      int Queued[2] = {0, 0};
      int Done[2] = {0, 0};
      std::int64_t MostPending = 0;
    } feeder(sound);
    sound.SetEvents(&feeder);
    ASSERT_FALSE(sound.OpenPlayback(1, {}, kRate, kRing));
    ASSERT_FALSE(sound.OpenPlayback(2, {}, kRate, kRing));
    // The two rings are filled alternately, so neither channel starts ahead of the other.
    for (int i = 0; i < kRing; ++i) {
      feeder.Queue(1);
      feeder.Queue(2);
    }
    ASSERT_TRUE(RunUntil([&] { return feeder.Done[0] == kPerChannel && feeder.Done[1] == kPerChannel; }));
    EXPECT_LE(feeder.MostPending, 2 * kBufferFrames);
    sound.ClosePlayback(1);
    sound.ClosePlayback(2);
  }
  SF_INFO info;
  const std::vector<std::int16_t> written = ReadWav(out, info);
  // 300 buffers per channel give 300 buffers of output, not 600, because the two channels are
  // summed frame by frame.
  ASSERT_EQ(info.frames, kPerChannel * kBufferFrames);
  const std::vector<std::int16_t> both = Buffer(1000, -1000);
  for (int b = 0; b < kPerChannel; ++b) {
    ASSERT_TRUE(std::equal(both.begin(), both.end(), written.begin() + b * kBufferSamples)) << "buffer " << b;
  }
}

TEST(FileSoundTest, RealTimeModeKeepsThePaceOfTheAudio) {
  const TempDir dir("file-sound-pace");
  const int buffers = 12;
  WriteWav(dir / "in.wav", kRate, 1, std::vector<float>(buffers * kBufferFrames, 0.1f));
  bool ended = false;
  // The third field is false here, and the test then expects results no faster than real time.
  FileSound sound({(dir / "in.wav").string(), (dir / "out.wav").string(), false, [&ended] { ended = true; }});
  Recorder recorder;
  sound.SetEvents(&recorder);
  ASSERT_FALSE(sound.OpenCapture({}, kRate, 32));
  ASSERT_FALSE(sound.OpenPlayback(1, {}, kRate, 32));
  // The twelve silent buffers give playback the same length as the twelve buffers of capture.
  for (int i = 0; i < buffers; ++i) sound.QueuePlayback(1, Buffer(0, 0));
  ASSERT_TRUE(RunUntil(
      [&] { return recorder.Buffers >= buffers && static_cast<int>(recorder.Done.size()) == buffers; }));
  // Nothing may come before its audio could have been recorded or played; no upper bound here.
  const double bufferNs = 1e9 * kBufferFrames / kRate;
  for (int i = 0; i < buffers; ++i) {
    EXPECT_GE(static_cast<double>(recorder.CaptureNs[i]), (i + 1) * bufferNs - 1e6) << i;
    EXPECT_GE(static_cast<double>(recorder.DoneNs[i]), (i + 1) * bufferNs - 1e6) << i;
  }
}

// Replaces a standard descriptor with a pipe end for the life of the object.
class Redirect {
 public:
  // Keeps a duplicate of the target so the destructor can restore it.
  Redirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
    // Buffered stdout is flushed before the swap, so earlier output does not go into the pipe.
    std::fflush(stdout);
    ::dup2(replacement, target);
  }
  ~Redirect() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }

 private:
  int target_;
  int saved_;
};

TEST(FileSoundTest, RawPipesCarry16BitStereo) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // The data is three full buffers plus 40 bytes, which is 10 extra stereo frames at 4 bytes each.
  std::vector<std::uint8_t> bytes(3 * kBufferBytes + 4 * 10);
  // The bytes follow a repeating pattern truncated to 8 bits, so any shift or byte swap shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  // The write end is closed once everything is written, so reading stdin hits end of file.
  ASSERT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(in[1]);

  Recorder recorder;
  {
    const Redirect input(STDIN_FILENO, in[0]);
    const Redirect output(STDOUT_FILENO, out[1]);
    bool ended = false;
    // "-" on both sides reads capture from the redirected stdin and writes playback to the
    // redirected stdout.
    FileSound sound({"-", "-", false, [&ended] { ended = true; }});
    sound.SetEvents(&recorder);
    ASSERT_FALSE(sound.OpenCapture({}, kRate, 32));
    ASSERT_FALSE(sound.OpenPlayback(2, {}, kRate, 32));
    sound.QueuePlayback(2, Buffer(0, 300));
    // Waiting for both the end callback and one played buffer makes sure both directions have
    // finished before stdin and stdout are restored.
    ASSERT_TRUE(RunUntil([&] { return ended && recorder.Done.size() == 1; }));
  }
  ::close(in[0]);
  ::close(out[1]);

  // Three full buffers plus a partial one make 4, followed by the silent tail.
  EXPECT_EQ(recorder.Buffers, 4 + FileSound::kTailBuffers);
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
    // Each sample is decoded as little-endian 16-bit: low byte first, then high byte.
    ASSERT_EQ(recorder.Captured[i], static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))) << i;
  }
  std::vector<std::uint8_t> played(kBufferBytes + 1);
  // Asking for one byte more than a buffer and getting exactly one buffer shows that only the
  // queued buffer was written.
  EXPECT_EQ(::read(out[0], played.data(), played.size()), kBufferBytes);
  ::close(out[0]);
  const std::vector<std::int16_t> expected = Buffer(0, 300);
  for (int i = 0; i < kBufferSamples; ++i) {
    ASSERT_EQ(static_cast<std::int16_t>(played[2 * i] | (played[2 * i + 1] << 8)), expected[i]) << i;
  }
}

}  // namespace
}  // namespace tonegate
