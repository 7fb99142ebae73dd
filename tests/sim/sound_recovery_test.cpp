// A sound device that goes away under a running TNC and comes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "ax25/frame_codec.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

constexpr const char* kSettings =
    "[Modem]\nModemType1=1\nDCDThreshold=0\n[Init]\nPTT=COM3\nSndRXDevice=1\nSndTXDevice=1\n"
    "[AX25_A]\nPersist=255\n[KISS]\nServer=1\n";

std::string UiFrame(const std::string& info) {
  return BuildFrame(info, "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

void Ticks(TestStation& s, int count) {
  for (int i = 0; i < count; ++i) s.Tnc.TimerFired();
}

TEST(SoundRecoveryTest, LostMidTransmissionReleasesPttKeepsEverythingAndResumesByName) {
  TestStation s("sound-lost", kSettings);
  s.Tnc.Start();
  s.Kiss.Connect(7);
  // Long frames, so that some still wait when the card goes away.
  for (const char c : {'1', '2', '3'}) s.Tnc.TxList(1).push_back(UiFrame(std::string(250, c)));
  for (int i = 0; i < 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
  ASSERT_TRUE(s.Sound.PlaybackOpen[1]);
  s.Sound.PlayOne(1);
  const std::size_t waiting = s.Tnc.TxList(1).size();
  ASSERT_GT(waiting, 0u);
  s.Log.clear();

  // The card goes away: both streams fail, in either order, and one message says so.
  s.Sound.LosePlayback(1, "hw:CARD=Radio");
  s.Sound.LoseCapture("hw:CARD=Radio");
  EXPECT_EQ(s.Log, CallLog{"ptt off 1"});
  EXPECT_EQ(s.Ui.Messages, std::vector<std::string>{"Sound device hw:CARD=Radio failed (output: Input/output "
                                                    "error); Tonegate keeps running and reopens it when it is back"});
  EXPECT_TRUE(s.Tnc.SoundLost());
  EXPECT_EQ(s.Tnc.Playback(1).PlaybackState, kPlaybackIdle);
  EXPECT_EQ(s.Tnc.TxList(1).size(), waiting);
  EXPECT_EQ(s.Kiss.Open, std::vector<ConnectionId>{7});
  EXPECT_TRUE(s.Kiss.Closed.empty());
  EXPECT_EQ(s.Kiss.ListenedOn, "127.0.0.1:8100");

  // Every 3 s the same device is tried again by its name, silently while it is still away.
  s.Sound.CaptureError = SoundError{6, "No such device"};
  Ticks(s, 29);
  EXPECT_TRUE(s.Log.size() == 1) << "no attempt before 3 s";
  Ticks(s, 1);
  EXPECT_EQ(s.Log.back(), "open capture");
  EXPECT_EQ(s.Sound.CaptureDevice.Name, "hw:CARD=Radio");
  Ticks(s, 60);
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "open capture"), 3);
  EXPECT_EQ(s.Ui.Messages.size(), 1u);

  // Back: one message, reception and then transmission go on, on the same device.
  s.Sound.CaptureError.reset();
  Ticks(s, 30);
  EXPECT_TRUE(s.Tnc.CaptureOpen());
  EXPECT_FALSE(s.Tnc.SoundLost());
  EXPECT_EQ(s.Ui.Messages.back(), "Sound device hw:CARD=Radio is back");
  EXPECT_EQ(s.Ui.Messages.size(), 2u);
  s.Log.clear();
  for (int i = 0; i < 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Log, (CallLog{"ptt on 1", "open playback 1"}));
  EXPECT_EQ(s.Sound.PlaybackDevice[1].Name, "hw:CARD=Radio");
  while (s.Sound.PlaybackOpen[1] && !s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  ASSERT_FALSE(s.Log.empty());
  EXPECT_EQ(s.Log.back(), "ptt off 1");
  EXPECT_TRUE(s.Tnc.TxList(1).empty()) << "the frames that waited went out";
  EXPECT_EQ(s.Ui.Messages.size(), 2u);
}

TEST(SoundRecoveryTest, OutputLostAloneIsRetriedWithTheNextTransmissionWhileReceptionGoesOn) {
  TestStation s("sound-output-lost", kSettings);
  s.Tnc.Start();
  s.Tnc.TxList(1).push_back(UiFrame("one"));
  for (int i = 0; i < 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
  ASSERT_TRUE(s.Sound.PlaybackOpen[1]);
  s.Sound.LosePlayback(1, "plughw:CARD=Tx");
  EXPECT_TRUE(s.Tnc.CaptureOpen());
  ASSERT_EQ(s.Ui.Messages.size(), 1u);

  // Still away at the next attempt: no new message, PTT released again.
  s.Tnc.TxList(1).push_back(UiFrame("two"));
  s.Sound.PlaybackError = SoundError{6, "No such device"};
  s.Log.clear();
  for (int i = 0; i < kPlaybackRetryBuffers + 20 && s.Log.empty(); ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Log, (CallLog{"ptt on 1", "open playback 1", "ptt off 1"}));
  EXPECT_EQ(s.Sound.PlaybackDevice[1].Name, "plughw:CARD=Tx");
  EXPECT_EQ(s.Ui.Messages.size(), 1u);

  s.Sound.PlaybackError.reset();
  s.Log.clear();
  for (int i = 0; i < kPlaybackRetryBuffers + 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Log, (CallLog{"ptt on 1", "open playback 1"}));
  EXPECT_EQ(s.Ui.Messages.back(), "Sound device plughw:CARD=Tx is back");
}

TEST(SoundRecoveryTest, AStreamClosedOnPurposeIsNotReopened) {
  TestStation s("sound-closed", kSettings);
  s.Tnc.Start();
  s.Sound.LoseCapture("hw:CARD=Radio");
  s.Tnc.CloseCapture();  // e.g. the settings dialog restarting the streams
  s.Log.clear();
  Ticks(s, 100);
  EXPECT_TRUE(s.Log.empty());
  // A failure reported after a close changes nothing.
  s.Sound.LosePlayback(1, "hw:CARD=Radio");
  EXPECT_EQ(s.Ui.Messages.size(), 1u);
}

}  // namespace
}  // namespace tonegate::test
