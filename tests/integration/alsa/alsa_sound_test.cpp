// AlsaSound on a real ALSA device: a private PulseAudio server with a null sink is the sound
// card; audio played into the sink comes back from the sink's monitor.
#include "platform/alsa/alsa_sound.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>
#include <thread>

#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "support/tone.h"

namespace tonegate {
namespace {

using test::RunUntil;
using test::StereoTone;
using test::ToneAmplitude;

constexpr unsigned kRate = 11025;
const SoundDevice kSink{0, "pulse:radio"};
const SoundDevice kMonitor{0, "pulse:radio.monitor"};

int Run(const QString& program, const QStringList& args) {
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, args);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return -1;
  return process.exitCode();
}

// A PulseAudio daemon of our own, found by its clients through XDG_RUNTIME_DIR. Each test has
// its own runtime folder, so a daemon still shutting down is never mistaken for the next one.
class PulseServer {
 public:
  explicit PulseServer(const std::string& key) : dir_("pa-" + key) {
    ::setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
    ::setenv("HOME", dir_.Path().c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    Start();
  }
  ~PulseServer() { Stop(); }
  bool Ready() const { return ready_; }

  // The daemon, and with it every stream on it, goes away; started again, it offers the same
  // device names.
  void Stop() {
    if (!started_) return;
    Run("pulseaudio", {"--kill"});
    QElapsedTimer guard;
    guard.start();
    while (Run("pulseaudio", {"--check"}) == 0 && guard.elapsed() < 10000) {
    }
    started_ = ready_ = false;
  }
  void Start() {
    const QString log = QString::fromStdString((dir_ / "pulse.log").string());
    started_ = Run("pulseaudio", {"-D", "-n", "-F", "/dev/null", "--exit-idle-time=-1", "--disallow-exit",
                                  "--enable-memfd=no", "--load=module-native-protocol-unix",
                                  "--log-target=file:" + log}) == 0;
    ready_ = started_ && Run("pactl", {"load-module", "module-null-sink", "sink_name=radio", "rate=11025",
                                       "channels=2", "format=s16le"}) == 0;
  }

 private:
  test::TempDir dir_;
  bool started_ = false;
  bool ready_ = false;
};

// Plays a tone per channel, refilling on every played buffer like the engine does, and keeps
// what is captured.
class ToneEngine final : public SoundEvents {
 public:
  struct Tone {
    double Freq = 0;
    double Amp = 0;
    int Total = 0;  // buffers to play
  };

  explicit ToneEngine(AlsaSound& sound) : sound_(sound) {
    sound_.SetEvents(this);
    clock_.start();
  }

  void CaptureBufferReady(std::span<const std::int16_t> interleaved, int byteCount) override {
    EXPECT_EQ(byteCount, kBufferBytes);
    Captured.insert(Captured.end(), interleaved.begin(), interleaved.end());
    ++CaptureCount;
  }

  void PlaybackBufferDone(int channel) override {
    DoneNs[channel].push_back(clock_.nsecsElapsed());
    if (Queued[channel] < Tones[channel].Total) QueueNext(channel);
  }
  void CaptureFailed(const std::string& device, const std::string&) override { Lost.push_back("capture " + device); }
  void PlaybackFailed(int channel, const std::string& device, const std::string&) override {
    Lost.push_back("playback " + std::to_string(channel) + " " + device);
  }

  // Starts a channel with up to ring buffers queued at once.
  void Start(int channel, const Tone& tone, int ring) {
    Tones[channel] = tone;
    StartNs[channel] = clock_.nsecsElapsed();
    while (Queued[channel] < std::min(ring, tone.Total)) QueueNext(channel);
  }

  int Done(int channel) const { return static_cast<int>(DoneNs[channel].size()); }
  std::size_t CapturedFrames() const { return Captured.size() / 2; }

  PerChannel<Tone> Tones;
  PerChannel<int> Queued;
  PerChannel<qint64> StartNs;
  PerChannel<std::vector<qint64>> DoneNs;
  std::vector<std::int16_t> Captured;
  int CaptureCount = 0;
  std::vector<std::string> Lost;  // the streams reported failed, in order

 private:
  void QueueNext(int channel) {
    const Tone& t = Tones[channel];
    const std::int64_t first = static_cast<std::int64_t>(Queued[channel]) * kBufferFrames;
    // The channel's samples on its own side, zeros on the other.
    const std::vector<std::int16_t> buffer =
        channel == 1 ? StereoTone(first, kBufferFrames, kRate, t.Freq, t.Amp, 0, 0)
                     : StereoTone(first, kBufferFrames, kRate, 0, 0, t.Freq, t.Amp);
    sound_.QueuePlayback(channel, buffer);
    ++Queued[channel];
  }

  AlsaSound& sound_;
  QElapsedTimer clock_;
};

class AlsaSoundTest : public testing::TestWithParam<AlsaSound::Mixing> {
 protected:
  void SetUp() override { ASSERT_TRUE(pulse_.Ready()) << "the private PulseAudio server did not start"; }

  // Opens capture on the sink's monitor and waits until audio really goes round: the start of
  // a capture stream can be lost. A warm-up tone is played until it is heard back, then the
  // capture runs on until the tone has passed.
  void StartCapture(ToneEngine& engine, AlsaSound& sound) {
    ASSERT_FALSE(sound.OpenCapture(kMonitor, kRate, 32));
    ASSERT_FALSE(sound.OpenPlayback(1, kSink, kRate, 32));
    const double freq = 500;
    engine.Start(1, {freq, 8000, 1000}, 32);
    // Whether the newest captured buffer carries the tone (or, with heard false, is free of it).
    const auto newest = [&](bool heard) {
      if (engine.CapturedFrames() < static_cast<std::size_t>(kBufferFrames)) return false;
      const std::vector<std::int16_t> block(engine.Captured.end() - kBufferSamples, engine.Captured.end());
      const double amp = ToneAmplitude(block, 0, freq, kRate);
      return heard ? amp > 4000 : amp < 100;
    };
    ASSERT_TRUE(RunUntil([&] { return newest(true); }));
    sound.ClosePlayback(1);
    ASSERT_TRUE(RunUntil([&] { return newest(false); }));
    engine.Queued[1] = 0;
    engine.DoneNs[1].clear();
  }

  // Short: the server's socket path must fit a socket address.
  static std::string TestKey() {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::to_string(std::hash<std::string>{}(name) % 1000000);
  }

  PulseServer pulse_{TestKey()};
};

// Where a run of tone blocks starts, stops and breaks, for failure messages.
std::string Describe(const std::vector<std::size_t>& blocks, std::size_t from) {
  if (blocks.empty()) return "no tone";
  std::string text = "tone blocks from frame " + std::to_string(blocks.front() - from);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    if (blocks[i] != blocks[i - 1] + kBufferFrames) text += ", gap after block " + std::to_string(i);
  }
  return text + ", to frame " + std::to_string(blocks.back() - from);
}

// The buffers of a side that carry the tone, as indices of 512-frame blocks of the capture.
std::vector<std::size_t> ToneBlocks(const std::vector<std::int16_t>& captured, std::size_t fromFrame,
                                    int side, double freq, double amp) {
  std::vector<std::size_t> blocks;
  for (std::size_t f = fromFrame; f + kBufferFrames <= captured.size() / 2; f += kBufferFrames) {
    const std::vector<std::int16_t> block(captured.begin() + 2 * f,
                                          captured.begin() + 2 * (f + kBufferFrames));
    if (ToneAmplitude(block, side, freq, kRate) > amp / 2) blocks.push_back(f);
  }
  return blocks;
}

TEST_P(AlsaSoundTest, TwoChannelsPlayOnTheirOwnSidesAndComeBackThroughCapture) {
  AlsaSound sound(GetParam());
  ToneEngine engine(sound);
  StartCapture(engine, sound);
  const std::size_t from = engine.CapturedFrames();

  const int total = 64;
  const ToneEngine::Tone tones[] = {{1000, 8000, total}, {1500, 6000, total}};
  for (int ch = 1; ch <= 2; ++ch) ASSERT_FALSE(sound.OpenPlayback(ch, kSink, kRate, 32));
  for (int ch = 1; ch <= 2; ++ch) engine.Start(ch, tones[ch - 1], 32);
  ASSERT_TRUE(RunUntil([&] { return engine.Done(1) == total && engine.Done(2) == total; }));
  // Everything has been played; capture until the end of both tones has come round too.
  ASSERT_TRUE(RunUntil([&] {
    if (engine.CapturedFrames() < from + kBufferFrames) return false;
    const std::vector<std::int16_t> newest(engine.Captured.end() - kBufferSamples, engine.Captured.end());
    return ToneAmplitude(newest, 0, tones[0].Freq, kRate) < 100 &&
           ToneAmplitude(newest, 1, tones[1].Freq, kRate) < 100;
  }));
  sound.ClosePlayback(1);
  sound.ClosePlayback(2);

  // Done events come at the pace of the audio: buffer k cannot be played before k buffers'
  // worth of time has passed (less a little for the device's delay estimate).
  const double bufferNs = 1e9 * kBufferFrames / kRate;
  for (int ch = 1; ch <= 2; ++ch) {
    SCOPED_TRACE(ch);
    for (int k = 0; k < total; ++k) {
      EXPECT_GE(static_cast<double>(engine.DoneNs[ch][k] - engine.StartNs[ch]),
                (k + 1) * bufferNs - 2 * bufferNs)
          << k;
    }
  }

  for (int ch = 1; ch <= 2; ++ch) {
    SCOPED_TRACE(ch);
    const int side = ch - 1;
    const ToneEngine::Tone& t = tones[ch - 1];
    const std::vector<std::size_t> blocks = ToneBlocks(engine.Captured, from, side, t.Freq, t.Amp);
    // All of it came back, once, and contiguous.
    ASSERT_GE(blocks.size(), static_cast<std::size_t>(total - 1))
        << Describe(blocks, from) << "; capture overruns " << sound.CaptureOverruns()
        << ", playback underruns " << sound.PlaybackUnderruns();
    EXPECT_LE(blocks.size(), static_cast<std::size_t>(total + 1));
    EXPECT_EQ(blocks.back() - blocks.front(), (blocks.size() - 1) * kBufferFrames) << Describe(blocks, from);
    // Level and frequency inside the tone, and nothing of it on the other side.
    const std::size_t first = blocks.front() + kBufferFrames;
    const std::size_t last = blocks.back();
    const std::vector<std::int16_t> inner(engine.Captured.begin() + 2 * first,
                                          engine.Captured.begin() + 2 * last);
    EXPECT_NEAR(ToneAmplitude(inner, side, t.Freq, kRate), t.Amp, 0.02 * t.Amp);
    EXPECT_LT(ToneAmplitude(inner, side, t.Freq + 60, kRate), 0.02 * t.Amp);
    EXPECT_LT(ToneAmplitude(inner, 1 - side, t.Freq, kRate), 0.02 * t.Amp);
  }
  EXPECT_EQ(sound.PlaybackUnderruns(), 0u);
  EXPECT_EQ(sound.CaptureOverruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Mixing, AlsaSoundTest,
                         testing::Values(AlsaSound::Mixing::kWhenBusy, AlsaSound::Mixing::kAlways),
                         [](const auto& info) {
                           return info.param == AlsaSound::Mixing::kAlways ? "MixedHere" : "MixedByServer";
                         });

using AlsaSoundDeviceTest = AlsaSoundTest;

TEST_F(AlsaSoundDeviceTest, ClosedStreamReportsNothingMoreAndReopensFresh) {
  AlsaSound sound;
  ToneEngine engine(sound);
  ASSERT_FALSE(sound.OpenPlayback(1, kSink, kRate, 8));
  engine.Start(1, {1000, 1000, 20}, 8);
  ASSERT_TRUE(RunUntil([&] { return engine.Done(1) >= 2; }));
  sound.ClosePlayback(1);
  const int before = engine.Done(1);
  ASSERT_FALSE(sound.OpenPlayback(1, kSink, kRate, 8));
  engine.Queued[1] = 0;
  engine.Start(1, {1000, 1000, 3}, 8);
  ASSERT_TRUE(RunUntil([&] { return engine.Done(1) >= before + 3; }));
  // Let a few more buffers' time pass: the closed stream's buffers never come back.
  const int after = engine.Done(1);
  ASSERT_FALSE(sound.OpenCapture(kMonitor, kRate, 32));
  ASSERT_TRUE(RunUntil([&] { return engine.CaptureCount >= 20; }));
  EXPECT_EQ(after, before + 3);
  EXPECT_EQ(engine.Done(1), after);
}

TEST_F(AlsaSoundDeviceTest, PlaybackThatRanDryRecoversAndIsCounted) {
  AlsaSound sound;
  ToneEngine engine(sound);
  ASSERT_FALSE(sound.OpenPlayback(1, kSink, kRate, 8));
  engine.Start(1, {1000, 1000, 4}, 8);
  ASSERT_TRUE(RunUntil([&] { return engine.Done(1) == 4; }));
  EXPECT_EQ(sound.PlaybackUnderruns(), 0u);
  engine.Tones[1].Total = 8;
  engine.Start(1, engine.Tones[1], 8);
  ASSERT_TRUE(RunUntil([&] { return engine.Done(1) == 8; }));
  EXPECT_EQ(sound.PlaybackUnderruns(), 1u);
}

TEST_F(AlsaSoundDeviceTest, CaptureOverrunIsCountedAndCaptureGoesOn) {
  AlsaSound sound;
  ToneEngine engine(sound);
  ASSERT_FALSE(sound.OpenCapture(kMonitor, kRate, 2));
  // The engine is busy (no event loop runs), so the ring of two buffers fills up.
  QElapsedTimer guard;
  guard.start();
  while (sound.CaptureOverruns() == 0 && guard.elapsed() < 10000) std::this_thread::yield();
  ASSERT_GT(sound.CaptureOverruns(), 0u);
  ASSERT_TRUE(RunUntil([&] { return engine.CaptureCount >= 10; }));
}

TEST_F(AlsaSoundDeviceTest, DeviceThatGoesAwayIsReportedOnceByNameAndOpensAgainWhenBack) {
  AlsaSound sound;
  ToneEngine engine(sound);
  ASSERT_FALSE(sound.OpenCapture(kMonitor, kRate, 32));
  ASSERT_FALSE(sound.OpenPlayback(1, kSink, kRate, 8));
  ASSERT_FALSE(sound.OpenPlayback(2, kSink, kRate, 8));
  engine.Start(1, {1000, 1000, 100000}, 8);
  engine.Start(2, {1500, 1000, 100000}, 8);
  ASSERT_TRUE(RunUntil([&] { return engine.CaptureCount >= 4 && engine.Done(1) >= 2 && engine.Done(2) >= 2; }));

  pulse_.Stop();
  ASSERT_TRUE(RunUntil([&] { return engine.Lost.size() >= 3; }));
  std::sort(engine.Lost.begin(), engine.Lost.end());
  EXPECT_EQ(engine.Lost, (std::vector<std::string>{"capture pulse:radio.monitor", "playback 1 pulse:radio",
                                                   "playback 2 pulse:radio"}));
  // Nothing more comes from the closed streams, and queueing into them is harmless.
  const int captured = engine.CaptureCount;
  const int done = engine.Done(1);
  sound.QueuePlayback(1, std::vector<std::int16_t>(kBufferSamples, 0));
  EXPECT_TRUE(sound.OpenCapture(kMonitor, kRate, 32)) << "the server is gone";

  pulse_.Start();
  ASSERT_TRUE(pulse_.Ready());
  ASSERT_FALSE(sound.OpenCapture(kMonitor, kRate, 32));
  ASSERT_TRUE(RunUntil([&] { return engine.CaptureCount >= captured + 4; }));
  EXPECT_EQ(engine.Done(1), done);
  EXPECT_EQ(engine.Lost.size(), 3u);
}

TEST_F(AlsaSoundDeviceTest, DeviceListsStartWithDefault) {
  AlsaSound sound;
  for (const std::vector<std::string>& list : {sound.CaptureDevices(), sound.PlaybackDevices()}) {
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], "default");
    EXPECT_NE(std::find(list.begin(), list.end(), "pulse"), list.end());
    EXPECT_EQ(std::count(list.begin(), list.end(), "default"), 1);
  }
}

TEST_F(AlsaSoundDeviceTest, OpenFailuresGiveACodeAndTheReason) {
  AlsaSound sound;
  struct Case {
    SoundDevice device;
    int code;
    std::string reason;
  };
  const Case cases[] = {
      {{0, "tonegate_no_such_pcm"}, 2, snd_strerror(-ENOENT)},
      {{999, ""}, 2, "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device.Name);
    for (const std::optional<SoundError>& error :
         {sound.OpenCapture(c.device, kRate, 32), sound.OpenPlayback(1, c.device, kRate, 32)}) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->Code, c.code);
      EXPECT_NE(error->Reason.find(c.reason), std::string::npos) << error->Reason;
    }
  }
}

}  // namespace
}  // namespace tonegate
