/*
 * Runs one engine in a TestStation built from ini text and checks when it may start transmitting.
 * The tests cover the slot timer and persistence draw, the response timer, round-robin between
 * link sessions, KISS frames and KISS parameter commands, and TX rotation between two channels.
 * Each CaptureSilence feeds one silent capture buffer, about 46.44 ms, which advances the access
 * state kept per channel in Access(ch). A transmission shows as a "ptt on N" entry in Log and as
 * queued playback buffers. PlayOne consumes those buffers, ending the transmission so the next
 * access can begin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ax25/frame_codec.h"
#include "support/radio_sim.h"
#include "support/transmission.h"

namespace tonegate::test {
namespace {

using namespace std::string_literals;

// With the threshold at 0 every bit votes against a carrier: only a preamble makes the channel
// busy, so silence (dithered into faint noise) never holds a transmission back.
constexpr const char* kQuiet = "[Modem]\nModemType1=1\nModemType2=1\nDCDThreshold=0\n";

// A UA frame with no info field along the given path.
std::string Ua(const std::string& path) {
  return BuildFrame("", path, 0, 0, 0, kClassU, kKindUA, 1, 0);
}

int Count(const CallLog& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

TEST(ChannelAccessTest, SlotTimeAndPersistence) {
  TestStation s("access-slot", std::string(kQuiet) + "[AX25_A]\nSlotTime=100\nPersist=255\n");
  s.Tnc.Start();
  s.Queue(1, Ua("B,A"));
  // Each buffer adds about 46.44 ms to the slot timer: 1, 2 and 3 buffers give these three values,
  // and none is enough to release the queued frame.
  const float expected[] = {46.4399f, 92.8798f, 139.3197f};
  for (const float slot : expected) {
    s.Sound.CaptureSilence();
    EXPECT_NEAR(s.Tnc.Access(1).SlotTimer, slot, 0.01);
    EXPECT_EQ(Count(s.Log, "ptt on 1"), 0);
  }
  EXPECT_EQ(s.Tnc.Access(1).SlotPhase, 1);
  // Persist 255 draws no extra wait.
  EXPECT_EQ(s.Tnc.Access(1).PersistWait, 0);
  // The fourth buffer, 4 × 46.44 ms, releases the transmission.
  s.Sound.CaptureSilence();  // 185.8 ms: released
  EXPECT_EQ(Count(s.Log, "ptt on 1"), 1);
  EXPECT_FALSE(s.Ui.Lamp[1]);
}

TEST(ChannelAccessTest, PersistenceDrawsAWaitOfHalfSlots) {
  // Persist 32: K = 64, the wait is r * 0.5 * SlotTime with r in 0..63.
  TestStation s("access-persist", std::string(kQuiet) + "[AX25_A]\nSlotTime=100\nPersist=32\n");
  s.Tnc.Start();
  for (int i = 0; i < 3; ++i) s.Sound.CaptureSilence();
  const float wait = s.Tnc.Access(1).PersistWait;
  // The wait must be a whole number of half slots of 50 ms. The largest draw, 63 × 50, is 3150 ms.
  EXPECT_EQ(std::fmod(wait, 50.0f), 0.0f);
  EXPECT_LE(wait, 3150.0f);
}

TEST(ChannelAccessTest, ResponseTimeHoldsWhileSeveralLinksAreActive) {
  TestStation s("access-resp", std::string(kQuiet) + "[AX25_A]\nPersist=255\nRespTime=2000\n");
  s.Tnc.Start();
  // Two sessions are put in link state directly, so the response-time rule applies.
  s.Tnc.Link().Session(1, 0).State = kStateLink;
  s.Tnc.Link().Session(1, 1).State = kStateLink;
  s.Tnc.Link().Session(1, 0).OutQueue.push_back(Ua("B,A"));
  // The response timer starts at 0: about 2 s of buffers pass before the first transmission.
  int buffers = 0;
  while (Count(s.Log, "ptt on 1") == 0 && buffers < 100) {
    s.Sound.CaptureSilence();
    ++buffers;
  }
  // 44 buffers are about 2043 ms, the first released slot at or after 2000 ms.
  EXPECT_EQ(buffers, 44);  // 2000 ms / 46.44 ms, rounded up to the next released slot
}

TEST(ChannelAccessTest, SessionsTakeTurns) {
  TestStation s("access-robin", std::string(kQuiet) + "[AX25_A]\nPersist=255\n");
  s.Tnc.Start();
  s.Tnc.Link().Session(1, 5).OutQueue.push_back(Ua("FIVE,A"));
  s.Tnc.Link().Session(1, 9).OutQueue.push_back(Ua("NINE,A"));
  // Session 5 is served first and the turn moves to 6, while session 9 keeps its frame.
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Tnc.Access(1).NextSession, 6);
  EXPECT_TRUE(s.Tnc.Link().Session(1, 5).OutQueue.empty());
  EXPECT_EQ(s.Tnc.Link().Session(1, 9).OutQueue.size(), 1u);
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Tnc.Access(1).NextSession, 10);
  EXPECT_TRUE(s.Tnc.Link().Session(1, 9).OutQueue.empty());
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  ASSERT_EQ(s.Ui.Monitor.size(), 2u);
  EXPECT_NE(s.Ui.Monitor.back().Text.find("To NINE"), std::string::npos);
}

TEST(ChannelAccessTest, KissFramesFollowSessionFramesAndNeitherIsEchoed) {
  TestStation s("access-kiss", std::string(kQuiet) + "[AX25_A]\nPersist=255\n[KISS]\nServer=1\n");
  s.Tnc.Start();
  s.Kiss.Connect(7);
  const std::string kiss = Ua("KISS,A");
  // KISS framing: FEND, command byte 0 for data, the frame without its last two bytes, then FEND.
  std::string wire{'\xC0', '\x00'};
  wire += kiss.substr(0, kiss.size() - 2);
  wire += '\xC0';
  s.Kiss.Receive(7, wire);
  const std::string link = Ua("LINK,A");
  s.Tnc.Link().Session(1, 3).OutQueue.push_back(link);
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  // Neither the KISS frame nor the session frame comes back to the KISS client.
  EXPECT_EQ(s.Kiss.Take(7), "");
  ASSERT_EQ(s.Ui.Monitor.size(), 2u);
  // The session frame goes out first, even though the KISS frame arrived earlier.
  EXPECT_NE(s.Ui.Monitor[0].Text.find("To LINK"), std::string::npos);
  EXPECT_NE(s.Ui.Monitor[1].Text.find("To KISS"), std::string::npos);
}

TEST(ChannelAccessTest, KissParametersHoldForTheRunAndAreNotSaved) {
  TestStation s("access-kiss-parameters",
                std::string(kQuiet) + "[AX25_A]\nSlotTime=500\nPersist=32\n[KISS]\nServer=1\n");
  s.Tnc.Start();
  s.Kiss.Connect(7);
  // Slot time 0, persistence 255, TXDELAY 1000 ms, TXtail 100 ms.
  s.Kiss.Receive(7, "\xC0\x03\x00\xC0\xC0\x02\xFF\xC0\xC0\x01\x64\xC0\xC0\x04\x0A\xC0"s);
  std::vector<std::string> shown;
  for (const MonitorLine& line : s.Ui.Monitor) {
    if (line.Colour == MonitorColour::kNotice) shown.push_back(line.Text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1: KISS client 7 set SlotTime 0 ms for this run",
                                             "1: KISS client 7 set Persist 255 for this run",
                                             "1: KISS client 7 set TxDelay 1000 ms for this run",
                                             "1: KISS client 7 set TxTail 100 ms for this run"}));

  // A free slot at once and no persistence wait: the second buffer starts the transmission,
  // where the keys would have waited at least eleven.
  s.Queue(1, Ua("B,A"));
  s.Sound.CaptureSilence();
  s.Sound.CaptureSilence();
  EXPECT_EQ(Count(s.Log, "ptt on 1"), 1);
  // As long as a modulator with those keys makes it.
  Settings keyed = s.Tnc.Config();
  keyed.Channel[1].Kiss = {};
  keyed.Channel[1].TxDelay = 1000;
  keyed.Channel[1].TxTail = 100;
  int played = 0;
  for (; !s.Sound.Queued[1].empty(); ++played) s.Sound.PlayOne(1);
  EXPECT_EQ(played, RenderTransmission(keyed, {Ua("B,A")}).Buffers);

  s.Tnc.Shutdown();
  // The saved ini still holds the values from the station's text, not the KISS values.
  const std::string saved = ReadFile(s.Dir / "tonegate.ini");
  for (const char* key : {"SlotTime=500", "Persist=32", "TxDelay1=250", "TxTail1=50"}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key;
  }
}

TEST(ChannelAccessTest, RotationKeepsTheOtherChannelWaiting) {
  TestStation s(
      "access-rotate",
      std::string(kQuiet) + "[Init]\nDualChan=1\nTXRotate=1\n[AX25_A]\nPersist=255\n[AX25_B]\nPersist=255\n");
  s.Tnc.Start();
  s.Queue(1, Ua("B,A"));
  s.Queue(2, Ua("B,A"));
  // With rotation on, channel 1 keys and channel 2 waits even though its frame is queued.
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(Count(s.Log, "ptt on 1"), 1);
  EXPECT_EQ(Count(s.Log, "ptt on 2"), 0);
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  // Channel 2 gets its turn only after channel 1's buffers have all played.
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(Count(s.Log, "ptt on 2"), 1);
}

}  // namespace
}  // namespace tonegate::test
