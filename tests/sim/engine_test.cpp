/*
 * Exercises the TNC engine inside a TestStation, whose fake sound, PTT, servers and UI record
 * every call in a log, so each test can check the order of start-up and shutdown, what is
 * reported, and how capture buffers drive the engine. Each captured buffer is where the work
 * happens: timer periods fired between buffers merge into one tick, retuning takes effect on the
 * next buffer, and transmissions fill and refill a ring of playback buffers. Tests set the engine
 * up only through the settings text given to TestStation, and they call Start before feeding any
 * audio.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ax25/frame_codec.h"
#include "hdlc_signal.h"
#include "support/radio_sim.h"
#include "support/tone.h"
#include "support/transmission.h"

namespace tonegate::test {
namespace {

// The carrier detect threshold at 0 keeps the faint noise of dithered silence from ever looking
// like a busy channel.
constexpr const char* kAfsk1200 = "[Modem]\nModemType1=1\nModemType2=1\nDCDThreshold=0\n";

std::string UiFrame(const std::string& info = "hello") {
  // Every test here uses the same UI frame; only its information field changes.
  return BuildFrame(info, "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

// Returns a copy of the log without the entries that start with prefix; rfind(prefix, 0) == 0 is
// the starts-with check, so entries that merely contain the prefix are kept.
std::vector<std::string> Without(const CallLog& log, const std::string& prefix) {
  std::vector<std::string> kept;
  std::copy_if(log.begin(), log.end(), std::back_inserter(kept),
               [&](const std::string& entry) { return entry.rfind(prefix, 0) != 0; });
  return kept;
}

TEST(EngineTest, StartUpAndShutdownInOrder) {
  // PTT, priority and the KISS server are set here; the AGW server is not, and it still listens on
  // 8000, so it must be on by default.
  TestStation s("engine-start", std::string(kAfsk1200) + "[Init]\nPTT=COM3\nPriority=1\n[KISS]\nServer=1\n");
  s.Tnc.Start();
  // Start-up order: PTT port, process priority, capture, then the timer.
  EXPECT_EQ(s.Log, (CallLog{"open ptt COM3", "priority 1", "open capture", "start timer"}));
  EXPECT_EQ(s.Agw.ListenedOn, "127.0.0.1:8000");
  EXPECT_EQ(s.Kiss.ListenedOn, "127.0.0.1:8100");
  EXPECT_EQ(s.Ui.Title, "Tonegate by Orvane - Ver 0.97b - [AFSK AX.25 1200bd]");
  EXPECT_EQ(s.Ui.ModemApplications[1], 1);
  EXPECT_EQ(s.Ui.ModemApplications[2], 1);
  EXPECT_FALSE(s.Tnc.ServerFailed());
  s.Log.clear();
  s.Tnc.Shutdown();
  // Shutdown closes capture before stopping the timer and releases PTT last.
  EXPECT_EQ(s.Log, (CallLog{"close capture", "stop timer", "close ptt"}));
  // The settings file on disk holds the modem type after shutdown.
  EXPECT_NE(ReadFile(s.Dir / "tonegate.ini").find("ModemType1=1"), std::string::npos);
}

TEST(EngineTest, BusyPortsAndMissingSoundAreReportedAndTheRestRuns) {
  // DisableUnit=1 is what keeps the timer from starting here.
  TestStation s("engine-busy", "[KISS]\nServer=1\n[Init]\nDisableUnit=1\n");
  s.Agw.ListenSucceeds = false;
  s.Kiss.ListenSucceeds = false;
  s.Sound.CaptureError = SoundError{2, "no such device"};
  s.Tnc.Start();
  const std::string file = std::filesystem::absolute(s.Dir / "tonegate.ini").string();
  // One message per failure, in start-up order: AGW, then KISS, then capture, and each port
  // message names the absolute path of the settings file.
  EXPECT_EQ(
      s.Ui.Messages,
      (std::vector<std::string>{
          "AGW host port is busy! 127.0.0.1:8000 is in use: is another Tonegate or TNC running? Stop it, "
          "or choose another Port in section [AGWHost] of " +
              file + ".",
          "KISS port is busy! 127.0.0.1:8100 is in use: is another Tonegate or TNC running? Stop it, or "
          "choose another Port in section [KISS] of " +
              file + ".",
          "Error opening wave input device (device ID out of range: no such device)"}));
  EXPECT_TRUE(s.Tnc.ServerFailed());
  EXPECT_NE(std::find(s.Ui.StatusLines.begin(), s.Ui.StatusLines.end(),
                      "AGWPE server: not listening (127.0.0.1:8000 could not be opened)"),
            s.Ui.StatusLines.end());
  // The running configuration turns both servers off, while AGWCfg keeps the user's saved choice.
  EXPECT_FALSE(s.Tnc.Config().AGW.Server);
  EXPECT_FALSE(s.Tnc.Config().KISS.Server);
  EXPECT_TRUE(s.Tnc.Config().AGWCfg.Server);  // the saved choice is kept for the next start
  EXPECT_FALSE(s.Tnc.CaptureOpen());
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "start timer"), 0);  // DisableUnit bit 0
}

TEST(EngineTest, TheStartUpSummarySaysWhatRunsAndWhere) {
  struct Case {
    std::string settings;
    std::vector<std::string> lines;  // after the first, which names the program and the file
  };
  // With no sound settings, both directions use device 0 at 11025 Hz.
  const std::string sound = "; sound in device 0 at 11025 Hz, out device 0 at 11025 Hz";
  // Case one is empty settings, which yield the defaults: 300 baud on A, B off, no PTT. Case two
  // puts 9600 baud on B at 11025 Hz, so B is reported off with its reason, and a device given by
  // name is shown in quotes.
  const std::vector<Case> cases{
      {"",
       {"Channel A (left): AFSK AX.25 300bd, centre 1700 Hz" + sound, "Channel B (right): off (DualChan=0)",
        "PTT: none (no transmitter is keyed; set PTT in section [Init])",
        "AGWPE server: listening on 127.0.0.1:8000", "KISS server: off"}},
      {"[Init]\nDualChan=1\nPTT=COM3\nSndRXDeviceName=plughw:1\n[Modem]\nModemType1=1\nModemType2=12\n"
       "[AGWHost]\nServer=0\n[KISS]\nServer=1\nPort=8101\nBind=0.0.0.0\nPtyLink=/tmp/kisstnc\n",
       {"Channel A (left): AFSK AX.25 1200bd, centre 1700 Hz; sound in \"plughw:1\" at 11025 Hz, out device "
        "0 at "
        "11025 Hz",
        "Channel B (right): FSK G3RUH 9600bd, off: needs a sample rate of at least 38400 Hz", "PTT: COM3",
        "AGWPE server: off", "KISS server: listening on 0.0.0.0:8101", "KISS serial line: /tmp/kisstnc"}},
  };
  for (const Case& c : cases) {
    TestStation s("engine-summary", c.settings);
    s.Tnc.Start();
    ASSERT_FALSE(s.Ui.StatusLines.empty());
    // The first line joins the modem names of the running channels with " - " and then gives the
    // absolute path of the settings file.
    EXPECT_EQ(
        s.Ui.StatusLines.front(),
        "Tonegate by Orvane - Ver 0.97b - [" +
            std::string(c.settings.empty() ? "AFSK AX.25 300bd" : "AFSK AX.25 1200bd - FSK G3RUH 9600bd") +
            "]; settings in " + std::filesystem::absolute(s.Dir / "tonegate.ini").string());
    EXPECT_EQ(std::vector<std::string>(s.Ui.StatusLines.begin() + 1, s.Ui.StatusLines.end()), c.lines)
        << c.settings;
  }
}

TEST(EngineTest, DisableUnitBitsAndChannelB) {
  struct Case {
    std::string init;
    int linesA;
    int linesB;
    bool demodulates;
  };
  // Each case sets linesA and linesB, the waterfall lines expected on A and B after six buffers,
  // and whether demodulation runs. DisableUnit=2 hides the waterfall, 4 stops demodulation, and 8
  // stops both.
  const Case cases[] = {
      {"", 2, 0, true},
      {"DualChan=1", 2, 0, true},  // channel B's waterfall is hidden by default
      {"DisableUnit=2", 0, 0, true},
      {"DisableUnit=4", 2, 0, false},
      {"DisableUnit=8", 0, 0, false},
  };
  for (const Case& c : cases) {
    TestStation s("engine-disable", std::string(kAfsk1200) + "[Init]\n" + c.init + "\n");
    s.Tnc.Start();
    // Six silent buffers draw two waterfall lines on channel A by default.
    for (int i = 0; i < 6; ++i) s.Sound.CaptureSilence();
    EXPECT_EQ(s.Ui.WaterfallLines[1], c.linesA) << c.init;
    EXPECT_EQ(s.Ui.WaterfallLines[2], c.linesB) << c.init;
    // The DCD lamp is painted by the channel access, which runs only after demodulation.
    EXPECT_EQ(s.Ui.LampPaints[1], c.demodulates ? 6 : 0) << c.init;
    // Channel B is demodulated only when DualChan=1 turns it on.
    EXPECT_EQ(s.Ui.LampPaints[2], c.demodulates && c.init == "DualChan=1" ? 6 : 0) << c.init;
  }
}

TEST(EngineTest, ShortBuffersAreSkippedButTheTickIsServed) {
  TestStation s("engine-short", kAfsk1200);
  s.Tnc.Start();
  s.Tnc.TimerFired();
  // This buffer is four bytes short of a full one.
  s.Sound.Capture(std::vector<std::int16_t>(kBufferSamples, 0), kBufferBytes - 4);
  // The timer period was still served, yet the channel access did not run, so its slot timer stays
  // at zero.
  EXPECT_EQ(s.Tnc.TickFlag, 4);
  EXPECT_EQ(s.Tnc.Access(1).SlotTimer, 0);
  // After capture has been closed, buffers that still come are dropped and nothing ticks.
  s.Tnc.CloseCapture();
  s.Tnc.TimerFired();
  s.Sound.CaptureSilence();
  // Once capture is closed, the flag keeps a different value, because no buffer does the tick
  // work.
  EXPECT_EQ(s.Tnc.TickFlag, 3);
}

TEST(EngineTest, ConstantInputIsDitheredBeforeTheWaterfallHistory) {
  TestStation s("engine-dither", kAfsk1200);
  s.Tnc.Start();
  // Every sample holds the same value, 1234, so the input is constant.
  s.Sound.Capture(std::vector<std::int16_t>(kBufferSamples, 1234));
  const auto history = s.Tnc.WaterfallHistory(1);
  // The newest buffer takes the last kBufferFrames slots of the history. The constant input has
  // been replaced by a dither of 0 and 1, and at least one sample is 1.
  const auto recent = history.last(kBufferFrames);
  EXPECT_TRUE(std::all_of(recent.begin(), recent.end(), [](std::int16_t v) { return v == 0 || v == 1; }));
  EXPECT_TRUE(std::any_of(recent.begin(), recent.end(), [](std::int16_t v) { return v == 1; }));
  // The older history, filled before any input came, is all zeros.
  EXPECT_TRUE(
      std::all_of(history.begin(), history.end() - kBufferFrames, [](std::int16_t v) { return v == 0; }));

  // The buffer interleaves left and right, so frame i sits at 2i and 2i+1.
  std::vector<std::int16_t> varied(kBufferSamples, 0);
  varied[2] = 700;   // left sample 1
  varied[3] = -900;  // right sample 1 belongs to channel B
  s.Sound.Capture(varied);
  // A varied buffer is stored as it is: frame 1 lands at the newest buffer's offset plus one and
  // keeps 700, and frame 0 stays exactly 0, with no dither.
  EXPECT_EQ(s.Tnc.WaterfallHistory(1)[kFFTSize - kBufferFrames + 1], 700);
  EXPECT_EQ(s.Tnc.WaterfallHistory(1)[kFFTSize - kBufferFrames], 0);
}

TEST(EngineTest, RetuneKeepsTheReceiverFanInItsLimits) {
  // Channel A gets two receiver pairs, and Tune must keep their spread of frequencies inside the
  // limits.
  TestStation s("engine-tune", "[Modem]\nModemType1=1\nNRRcvrPairs1=2\n");
  s.Tnc.Start();
  EXPECT_FALSE(s.Tnc.Tune(1, 10));  // outside the limits: ignored
  EXPECT_EQ(s.Tnc.Config().Channel[1].RXFreq, 1700);
  EXPECT_TRUE(s.Tnc.Tune(1, 1800));
  EXPECT_TRUE(s.Tnc.Config().Channel[1].FreqChanged);
  // The transmit frequency follows at once, while the receive frequency waits for the filters to
  // be redesigned.
  EXPECT_EQ(s.Tnc.Config().Channel[1].TXFreq, 1800);
  s.Sound.CaptureSilence();  // the next buffer redesigns the filters
  EXPECT_FALSE(s.Tnc.Config().Channel[1].FreqChanged);
  EXPECT_EQ(s.Tnc.Config().Channel[1].RXFreq, 1800);
}

TEST(EngineTest, TimerPeriodsBetweenBuffersMergeIntoOneTick) {
  TestStation s("engine-ticks", kAfsk1200);
  s.Tnc.Start();
  // The status table redraws on every 11th tick work.
  for (int i = 0; i < 10; ++i) {
    for (int t = 0; t < 3; ++t) s.Tnc.TimerFired();
    s.Sound.CaptureSilence();
  }
  EXPECT_TRUE(s.Ui.StatusTables.empty());
  s.Tnc.TimerFired();
  s.Sound.CaptureSilence();
  ASSERT_EQ(s.Ui.StatusTables.size(), 1u);
  // A buffer after no timer period does no tick work.
  s.Sound.CaptureSilence();  // no timer period since: no tick
  EXPECT_EQ(s.Ui.StatusTables.size(), 1u);
}

TEST(EngineTest, TrayIconFollowsReceptionAndTransmission) {
  TestStation s("engine-tray", kAfsk1200);
  s.Tnc.Start();
  // One timer period followed by one buffer makes exactly one tick.
  const auto tick = [&] {
    s.Tnc.TimerFired();
    s.Sound.CaptureSilence();
  };
  tick();
  // Icons are recorded only when they change, so the final list is the sequence of changes.
  EXPECT_EQ(s.Ui.TrayIcons, (std::vector<int>{0}));
  s.Tnc.TrayState = 1;  // a frame was received
  tick();
  EXPECT_EQ(s.Ui.TrayIcons.back(), 1);
  // The received icon is held for ten ticks after TrayState is set.
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_EQ(s.Ui.TrayIcons.back(), 1);
  tick();  // ten ticks later the idle icon returns
  EXPECT_EQ(s.Ui.TrayIcons.back(), 0);
  s.Tnc.PttOn(1);
  tick();
  EXPECT_EQ(s.Ui.TrayIcons.back(), 2);
  s.Tnc.PttOff(1);
  tick();
  // The icon shows 0 when idle, 1 when a frame was received, and 2 while the PTT is on.
  EXPECT_EQ(s.Ui.TrayIcons, (std::vector<int>{0, 1, 0, 2, 0}));
}

// Plays every queued buffer until the transmission has ended; returns how many buffers played.
int PlayOut(TestStation& s, int channel) {
  int played = 0;
  while (!s.Sound.Queued[channel].empty()) {
    s.Sound.PlayOne(channel);
    ++played;
  }
  return played;
}

TEST(EngineTest, TransmissionEndsWithTheBufferInWhichTheModulatorFinished) {
  // TXBufNumber sets the playback ring. Two buffers is fewer than the transmission needs, and 32
  // is more.
  for (const int buffers : {2, 32}) {
    // Persist=255 lets the channel access send as soon as the channel is free.
    TestStation s("engine-tx", std::string(kAfsk1200) + "[Init]\nTXBufNumber=" + std::to_string(buffers) +
                                   "\n[AX25_A]\nPersist=255\n");
    s.Tnc.Start();
    const std::string frame = UiFrame(std::string(100, 'x'));
    s.Queue(1, frame);
    for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
    // Timer starts are dropped from the log, because where they fall can vary with the buffers.
    const CallLog started = Without(s.Log, "start timer");
    ASSERT_EQ(started,
              (CallLog{"open ptt NONE", "priority 2", "open capture", "ptt on 1", "open playback 1"}));
    // The same transmission rendered by a modulator of its own: the buffer it finishes in.
    const int finished = RenderTransmission(s.Tnc.Config(), {frame}).Buffers;
    ASSERT_GT(finished, 2);
    ASSERT_LT(finished, 32);
    // Opening queues the whole ring, or up to the buffer that finishes the transmission.
    EXPECT_EQ(s.Sound.QueuedCount[1], std::min(buffers, finished));
    EXPECT_EQ(PlayOut(s, 1), finished) << buffers;
    // The total queued equals the buffers rendered by the separate modulator, in both cases.
    EXPECT_EQ(s.Sound.QueuedCount[1], finished);
    // Playback is closed before PTT is released.
    EXPECT_EQ((CallLog{s.Log.end() - 2, s.Log.end()}), (CallLog{"close playback 1", "ptt off 1"}));
    EXPECT_EQ(s.Tnc.Playback(1).PlaybackState, kPlaybackIdle);
    ASSERT_FALSE(s.Ui.Monitor.empty());
    EXPECT_EQ(s.Ui.Monitor.back().Colour, MonitorColour::kSent);
  }
}

TEST(EngineTest, SamplesGoToTheChannelsSideAndBothWithSingleChannelOutput) {
  for (const bool sco : {false, true}) {
    TestStation s("engine-sco",
                  std::string(kAfsk1200) + "[Init]\nSCO=" + (sco ? "1" : "0") + "\n[AX25_A]\nPersist=255\n");
    s.Tnc.Start();
    s.Queue(1, UiFrame());
    for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
    ASSERT_FALSE(s.Sound.Queued[1].empty());
    // Buffer 3 is used because the signal is running by then. The samples alternate left and
    // right, starting with left.
    const std::vector<std::int16_t>& buffer = s.Sound.Queued[1][3];
    std::int16_t peakLeft = 0;
    std::int16_t peakRight = 0;
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
      peakLeft = std::max<std::int16_t>(peakLeft, buffer[i]);
      peakRight = std::max<std::int16_t>(peakRight, buffer[i + 1]);
    }
    EXPECT_GT(peakLeft, 15000);  // 22000 for a full-scale sample, plus the filter's ripple
    // Channel A's samples go only to the left side, unless SCO copies them to both.
    EXPECT_EQ(peakRight, sco ? peakLeft : 0);
  }
}

TEST(EngineTest, PlaybackThatCannotOpenReleasesPttKeepsFramesAndSaysSoOnce) {
  TestStation s("engine-no-playback", std::string(kAfsk1200) + "[AX25_A]\nPersist=255\n");
  s.Sound.PlaybackError = SoundError{4, "busy"};
  s.Tnc.Start();
  s.Queue(1, UiFrame());
  // In 300 buffers the engine tried to open playback twice, yet the message appears only once.
  for (int i = 0; i < 300; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Ui.Messages,
            (std::vector<std::string>{"Error opening wave output device (device already allocated: busy)"}));
  // The frame stays queued for the next attempt.
  EXPECT_EQ(s.Tnc.TxList(1).Unsent(), 1u);
  // Keyed once, released at once, and not again until the retry time has passed.
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "ptt on 1"), 2);
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "ptt off 1"), 2);

  s.Sound.PlaybackError.reset();
  // Once the device can be opened, a later retry starts playing within 220 buffers.
  for (int i = 0; i < 220 && s.Tnc.Playback(1).PlaybackState == kPlaybackIdle; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Tnc.Playback(1).PlaybackState, kPlaybackPlaying);
}

// The 9600-baud modem cannot work at 11025 Hz: the program says so, and neither receives nor keys
// the transmitter on that channel; at 48000 Hz it runs.
TEST(EngineTest, NineSixHundredBaudNeedsTheSampleRate) {
  TestStation s("engine-g3ruh-rate", "[Modem]\nModemType1=12\nDCDThreshold=0\n[AX25_A]\nPersist=255\n");
  s.Tnc.Start();
  // The message names both sample rates and is shown at start-up.
  EXPECT_EQ(s.Ui.Messages,
            (std::vector<std::string>{"Channel A: FSK G3RUH 9600bd needs a sample rate of at least 38400 Hz "
                                      "(RXSampleRate is 11025, TXSampleRate 11025); the modem stays off."}));
  // The frame is appended straight to the transmit list, bypassing Queue, and it must still never
  // be sent.
  s.Tnc.TxList(1).Append({UiFrame(), FrameOrigin::kLink, 0, {}});
  for (int i = 0; i < 20; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "ptt on 1"), 0);
  EXPECT_EQ(s.Tnc.TxList(1).Unsent(), 1u);
  EXPECT_FALSE(s.Tnc.Receiver(1).CarrierDetected());

  // Choosing another type brings the channel back.
  s.Tnc.SetModemType(1, "AFSK AX.25 1200bd");
  for (int i = 0; i < 20 && s.Tnc.Playback(1).PlaybackState == kPlaybackIdle; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Tnc.Playback(1).PlaybackState, kPlaybackPlaying);
  // No further message comes when the channel is brought back.
  EXPECT_EQ(s.Ui.Messages.size(), 1u);
}

TEST(EngineTest, CalibrationTonesKeyAndReleaseTheTransmitter) {
  TestStation s("engine-calibration", kAfsk1200);
  s.Tnc.Start();
  s.Log.clear();
  s.Tnc.SetCalibration(1, CalibrationMode::kBothTones);
  s.Tnc.SetCalibration(1, CalibrationMode::kBothTones);  // the same mode again changes nothing
  s.Tnc.SetCalibration(1, CalibrationMode::kHighTone);
  s.Tnc.SetCalibration(1, CalibrationMode::kOff);
  // Changing tone while one plays closes and reopens playback with PTT held. Changing to the same
  // mode does nothing, and kOff closes playback and then releases PTT.
  EXPECT_EQ(s.Log, (CallLog{"ptt on 1", "open playback 1", "close playback 1", "open playback 1",
                            "close playback 1", "ptt off 1"}));

  // A tone that cannot be played does not leave the transmitter keyed.
  s.Log.clear();
  s.Sound.PlaybackError = SoundError{4, "busy"};
  s.Tnc.SetCalibration(2, CalibrationMode::kLowTone);
  // When playback fails to open, PTT is released at once, and the failure gives one message.
  EXPECT_EQ(s.Log, (CallLog{"ptt on 2", "open playback 2", "ptt off 2"}));
  EXPECT_EQ(s.Ui.Messages.size(), 1u);
}

// Left and right audio, buffer by buffer, with the 100 ms timer running in audio time.
void FeedStereo(TestStation& s, const std::vector<float>& left, const std::vector<float>& right) {
  // Milliseconds of audio fed since the last timer period. The remainder carries over, so periods
  // fall on average every 100 ms of audio.
  double sinceTick = 0;
  for (std::size_t first = 0; first < left.size(); first += kBufferFrames) {
    std::vector<std::int16_t> buffer(kBufferSamples, 0);
    // The final buffer is padded with zeros past the end of the input.
    for (std::size_t i = 0; i < kBufferFrames && first + i < left.size(); ++i) {
      buffer[2 * i] = static_cast<std::int16_t>(left[first + i]);
      buffer[2 * i + 1] = static_cast<std::int16_t>(right[first + i]);
    }
    // Each buffer lasts kBufferFrames / 11025 seconds.
    sinceTick += kBufferFrames * 1000.0 / 11025;
    if (sinceTick >= 100) {
      sinceTick -= 100;
      // The timer period is fired before the buffer that completes it, just as in the tests that
      // call TimerFired before CaptureSilence.
      s.Tnc.TimerFired();
    }
    s.Sound.Capture(buffer);
  }
}

TEST(EngineTest, InputLevelMeterAndTheLevelOfEachReceivedFrame) {
  TestStation s("engine-level", "[Init]\nDualChan=1\n");
  s.Tnc.Start();
  // Half a second near full scale, silence, then a 300-baud frame 9000 high (-11.2 dBFS); on the
  // right a steady tone at -20 dBFS.
  std::vector<float> left(3 * 11025, 0.0f);
  for (std::size_t i = 0; i < 11025 / 2; ++i) {
    // The burst peaks at 32000, about -0.2 dBFS.
    left[i] = static_cast<float>(32000 * std::sin(0.9 * static_cast<double>(i)));
  }
  const std::vector<float> frame =
      AfskSamples(NrziLevels(HdlcBits({TestFrame("level")}, 24, 4)), 11025, 300, 1800, 1600, 9000);
  left.insert(left.end(), frame.begin(), frame.end());
  left.resize(left.size() + 11025, 0.0f);
  std::vector<float> right(left.size());
  for (std::size_t i = 0; i < right.size(); ++i) {
    // 3277 / 32768 is about 0.1, which is -20 dBFS.
    right[i] = static_cast<float>(3277 * std::sin(0.7 * static_cast<double>(i)));
  }
  FeedStereo(s, left, right);

  ASSERT_EQ(s.Ui.Monitor.size(), 1u);
  ASSERT_TRUE(s.Ui.Monitor[0].Level.has_value());
  // A frame's level is measured from its own signal: 20 * log10(9000 / 32768) is about -11.2 dBFS.
  EXPECT_NEAR(*s.Ui.Monitor[0].Level, 20 * std::log10(9000.0 / 32768), 0.1)
      << "the burst before it does not count";

  // The meter reads about ten times a second; the burst shows as clipping while it is held.
  const std::vector<LevelReading>& a = s.Ui.Levels[1];
  // The input runs over four seconds, so at ten readings a second at least 30 are expected.
  ASSERT_GE(a.size(), 30u);
  // Reading 2 falls within the first half second, while the burst is still playing.
  EXPECT_EQ(a[2].Range, LevelRange::kClipping);
  EXPECT_NEAR(a[2].Peak, 20 * std::log10(32000.0 / 32768), 0.05);
  const auto quietest = std::min_element(
      a.begin(), a.end(), [](const LevelReading& x, const LevelReading& y) { return x.Hold < y.Hold; });
  EXPECT_EQ(quietest->Hold, kLevelFloorDbfs) << "silence after the burst has gone from the hold";
  EXPECT_EQ(quietest->Range, LevelRange::kTooLow);
  for (const LevelReading& b : s.Ui.Levels[2]) {
    EXPECT_NEAR(b.Peak, -20.0, 0.05);
    EXPECT_EQ(b.Range, LevelRange::kGood);
  }
  // Both channels are read at the same moments, so both lists have the same length.
  EXPECT_EQ(s.Ui.Levels[2].size(), a.size());
}

}  // namespace
}  // namespace tonegate::test
