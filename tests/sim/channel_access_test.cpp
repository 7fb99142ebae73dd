#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ax25/frame_codec.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

using namespace std::string_literals;

// With the threshold at 0 every bit votes against a carrier: only a preamble makes the channel
// busy, so silence (dithered into faint noise) never holds a transmission back.
constexpr const char* kQuiet = "[Modem]\nModemType1=1\nModemType2=1\nDCDThreshold=0\n";

std::string Ua(const std::string& path) { return BuildFrame("", path, 0, 0, 0, kClassU, kKindUA, 1, 0); }

int Count(const CallLog& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

TEST(ChannelAccessTest, SlotTimeAndPersistence) {
  TestStation s("access-slot", std::string(kQuiet) + "[AX25_A]\nSlotTime=100\nPersist=255\n");
  s.Tnc.Start();
  s.Queue(1, Ua("B,A"));
  const float expected[] = {46.4399f, 92.8798f, 139.3197f};
  for (const float slot : expected) {
    s.Sound.CaptureSilence();
    EXPECT_NEAR(s.Tnc.Access(1).SlotTimer, slot, 0.01);
    EXPECT_EQ(Count(s.Log, "ptt on 1"), 0);
  }
  EXPECT_EQ(s.Tnc.Access(1).SlotPhase, 1);
  EXPECT_EQ(s.Tnc.Access(1).PersistWait, 0);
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
  EXPECT_EQ(std::fmod(wait, 50.0f), 0.0f);
  EXPECT_LE(wait, 3150.0f);
}

TEST(ChannelAccessTest, ResponseTimeHoldsWhileSeveralLinksAreActive) {
  TestStation s("access-resp", std::string(kQuiet) + "[AX25_A]\nPersist=255\nRespTime=2000\n");
  s.Tnc.Start();
  s.Tnc.Link().Session(1, 0).State = kStateLink;
  s.Tnc.Link().Session(1, 1).State = kStateLink;
  s.Tnc.Link().Session(1, 0).OutQueue.push_back(Ua("B,A"));
  // The response timer starts at 0: about 2 s of buffers pass before the first transmission.
  int buffers = 0;
  while (Count(s.Log, "ptt on 1") == 0 && buffers < 100) {
    s.Sound.CaptureSilence();
    ++buffers;
  }
  EXPECT_EQ(buffers, 44);  // 2000 ms / 46.44 ms, rounded up to the next released slot
}

TEST(ChannelAccessTest, SessionsTakeTurns) {
  TestStation s("access-robin", std::string(kQuiet) + "[AX25_A]\nPersist=255\n");
  s.Tnc.Start();
  s.Tnc.Link().Session(1, 5).OutQueue.push_back(Ua("FIVE,A"));
  s.Tnc.Link().Session(1, 9).OutQueue.push_back(Ua("NINE,A"));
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
  std::string wire{'\xC0', '\x00'};
  wire += kiss.substr(0, kiss.size() - 2);
  wire += '\xC0';
  s.Kiss.Receive(7, wire);
  const std::string link = Ua("LINK,A");
  s.Tnc.Link().Session(1, 3).OutQueue.push_back(link);
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  EXPECT_EQ(s.Kiss.Take(7), "");
  ASSERT_EQ(s.Ui.Monitor.size(), 2u);
  EXPECT_NE(s.Ui.Monitor[0].Text.find("To LINK"), std::string::npos);
  EXPECT_NE(s.Ui.Monitor[1].Text.find("To KISS"), std::string::npos);
}

TEST(ChannelAccessTest, RotationKeepsTheOtherChannelWaiting) {
  TestStation s("access-rotate",
                std::string(kQuiet) + "[Init]\nDualChan=1\nTXRotate=1\n[AX25_A]\nPersist=255\n[AX25_B]\nPersist=255\n");
  s.Tnc.Start();
  s.Queue(1, Ua("B,A"));
  s.Queue(2, Ua("B,A"));
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(Count(s.Log, "ptt on 1"), 1);
  EXPECT_EQ(Count(s.Log, "ptt on 2"), 0);
  while (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(Count(s.Log, "ptt on 2"), 1);
}

}  // namespace
}  // namespace tonegate::test
