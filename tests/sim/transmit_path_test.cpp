#include <gtest/gtest.h>

#include <algorithm>

#include "ax25/frame_codec.h"
#include "support/host_wire.h"
#include "support/radio_sim.h"
#include "support/transmission.h"

// From a host's frame to the air: acknowledged and echoed only once played, no transmission
// without end, and nothing lost at the bounds of the engine's own paths.

namespace tonegate::test {
namespace {

using namespace std::string_literals;

// AFSK 1200; the carrier detect threshold at 0 keeps dithered silence from ever looking busy.
std::string Station(const std::string& channelA = "", const std::string& kiss = "") {
  return "[Modem]\nModemType1=1\nDCDThreshold=0\n[AX25_A]\nPersist=255\n" + channelA + "[KISS]\nServer=1\n" +
         kiss;
}

std::string Ui(const std::string& from, const std::string& info, const std::string& to = "APRS") {
  return BuildFrame(info, to + "," + from, 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

int Count(const CallLog& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

std::string Kinds(const std::string& agwBytes) {
  std::string kinds;
  for (const AgwMessage& message : AgwMessages(agwBytes)) kinds += message.Kind;
  return kinds;
}

TEST(TransmitPathTest, NothingIsConfirmedOrRepeatedUntilPlayedAndEchoOnlyWhenAsked) {
  const std::string ack = "\xC0\x0C\x12\x34\xC0"s;
  const std::string agwFrame = Ui("N0AGW", "from agwpe");
  const std::string kissFrame = Ui("N0KISS", "from kiss");
  const struct {
    bool EchoSent;
    std::string Tagger;    // what the KISS client that tagged its frame receives
    std::string Listener;  // what another KISS client receives
    std::string AgwKinds;  // what a monitoring, raw-frame AGWPE client receives
  } cases[] = {
      {false, ack, "", "TT"},
      {true, KissData(agwFrame) + ack, KissData(agwFrame), "TTK"},
  };
  for (const auto& c : cases) {
    TestStation s("tx-ack", Station("", c.EchoSent ? "EchoSent=1\n" : ""));
    s.Sound.PlaybackError = SoundError{4, "busy"};
    s.Tnc.Start();
    s.Kiss.Connect(7);
    s.Kiss.Connect(8);
    s.Agw.Connect(5);
    s.Agw.Receive(
        5, AgwRequest(0, 'k') + AgwRequest(0, 'm') + AgwRequest(0, 'M', "N0AGW", "APRS", "from agwpe"));
    s.Kiss.Receive(7, KissData(kissFrame, 1, "\x12\x34"));

    // Half a minute of a transmitter that cannot start: no client hears of the frames, which wait.
    for (int i = 0; i < 600; ++i) s.Sound.CaptureSilence();
    EXPECT_EQ(s.Kiss.Take(7) + s.Kiss.Take(8) + s.Agw.Take(5), "") << c.EchoSent;
    EXPECT_EQ(s.Tnc.UnsentFrames(), 2u);
    EXPECT_LE(Count(s.Log, "ptt on 1"), 3);

    s.Sound.PlaybackError.reset();
    for (int i = 0; i < 300 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
    ASSERT_TRUE(s.Sound.PlaybackOpen[1]);
    const RenderedTransmission expected = RenderTransmission(s.Tnc.Config(), {agwFrame, kissFrame});
    std::string tagger;
    std::vector<std::size_t> monitorLines;
    while (!s.Sound.Queued[1].empty()) {
      s.Sound.PlayOne(1);
      monitorLines.push_back(s.Ui.Monitor.size());
      tagger += s.Kiss.Take(7);
      // The acknowledgement comes with the buffer in which its frame ends, not one buffer earlier.
      EXPECT_EQ(tagger.find(ack) != std::string::npos,
                static_cast<int>(monitorLines.size()) >= expected.FrameEnds[1]);
    }
    ASSERT_EQ(monitorLines.size(), static_cast<std::size_t>(expected.Buffers));
    EXPECT_EQ(monitorLines[static_cast<std::size_t>(expected.FrameEnds[0]) - 2], 0u);
    EXPECT_EQ(monitorLines[static_cast<std::size_t>(expected.FrameEnds[0]) - 1], 1u);
    EXPECT_EQ(monitorLines.back(), 2u);
    EXPECT_EQ(tagger, c.Tagger) << c.EchoSent;
    EXPECT_EQ(s.Kiss.Take(8), c.Listener) << c.EchoSent;
    EXPECT_EQ(Kinds(s.Agw.Take(5)), c.AgwKinds) << c.EchoSent;
    EXPECT_EQ(s.Tnc.UnsentFrames(), 0u);
  }
}

TEST(TransmitPathTest, NoSourceHoldsTheChannel) {
  // AGWPE frames of 0.8 s each arrive every 0.46 s, faster than the channel can send them.
  TestStation s("tx-time", Station("MaxTXTime=2\n"));
  s.Tnc.Start();
  s.Agw.Connect(5);
  s.Kiss.Connect(7);
  const std::string kissFrame = Ui("N0KISS", "from kiss");
  std::vector<int> transmissions;  // buffers played by each finished transmission
  int playing = 0;
  bool acknowledged = false;
  for (int step = 0; step < 1300 && !acknowledged; ++step) {
    if (step % 10 == 0) {
      s.Agw.Receive(5, AgwRequest(0, 'M', "N0AGW", "APRS", std::to_string(step) + std::string(80, 'x')));
    }
    if (step == 30) s.Kiss.Receive(7, KissData(kissFrame, 1, "\x01\x02"));
    if (!s.Sound.Queued[1].empty()) {
      s.Sound.PlayOne(1);
      ++playing;
    }
    if (playing > 0 && !s.Sound.PlaybackOpen[1]) {
      transmissions.push_back(playing);
      playing = 0;
    }
    s.Sound.CaptureSilence();
    acknowledged = s.Kiss.Take(7) == "\xC0\x0C\x01\x02\xC0"s;
  }
  // The KISS client's frame got its turn, and no transmission outlasted the bound by more than
  // the frame under way.
  EXPECT_TRUE(acknowledged);
  EXPECT_GE(transmissions.size(), 2u);
  const double buffer = kBufferFrames / 11025.0;
  for (const int buffers : transmissions) EXPECT_LE(buffers * buffer, 2 + 1.2) << buffers;
}

TEST(TransmitPathTest, SessionFramesBeyondTheBoundWaitInTheirSession) {
  TestStation s("tx-session-bound", Station());
  s.Sound.PlaybackError = SoundError{4, "busy"};
  s.Tnc.Start();
  FrameList& outQueue = s.Tnc.Link().Session(1, 0).OutQueue;
  for (int i = 0; i < 1100; ++i) outQueue.push_back(Ui("N0LINK", std::to_string(i), "N1LINK"));
  for (int i = 0; i < 4; ++i) s.Sound.CaptureSilence();
  EXPECT_EQ(s.Tnc.TxList(1).List().size(), kTransmitBound.Frames);
  EXPECT_EQ(outQueue.size(), 1100 - kTransmitBound.Frames);
  // The hosts' frames have room of their own.
  s.Agw.Connect(5);
  s.Agw.Receive(5, AgwRequest(0, 'M', "N0AGW", "APRS", "still room"));
  EXPECT_EQ(s.Tnc.UnsentFrames(), 1101u);

  // Once the transmitter works, everything goes out, each frame once.
  s.Sound.PlaybackError.reset();
  for (int step = 0; step < 20000 && s.Tnc.UnsentFrames() > 0; ++step) {
    if (!s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
    s.Sound.CaptureSilence();
  }
  EXPECT_EQ(s.Tnc.UnsentFrames(), 0u);
  EXPECT_EQ(s.Ui.Monitor.size(), 1101u);
}

TEST(TransmitPathTest, DigipeatedFramesBeyondTheBoundAreDropped) {
  // AFSK 2400 keeps the simulated air time short. B repeats frames via DIGI but cannot transmit.
  const std::string modem = "[Modem]\nModemType1=3\nDCDThreshold=0\n";
  RadioSim radio(modem + "[AX25_A]\nPersist=255\n", modem + "[AX25_A]\nMyDigiCall=DIGI\n");
  radio.B.Sound.PlaybackError = SoundError{4, "busy"};
  const std::size_t sent = kTransmitBound.Frames + 6;
  for (std::size_t i = 0; i < sent; ++i) {
    radio.A.Tnc.TxList(1).Append(
        {BuildFrame(std::to_string(i), "APRS,N0SRC,DIGI", 0xF0, 0, 0, kClassU, kKindUI, 0, 1),
         i < kTransmitBound.Frames ? FrameOrigin::kLink : FrameOrigin::kAgw,
         0,
         {}});
  }
  ASSERT_TRUE(radio.RunUntil([&] { return radio.A.Tnc.UnsentFrames() == 0; }, 400));
  radio.RunUntil([] { return false; }, 1);
  ASSERT_EQ(radio.B.Ui.Monitor.size(), sent);  // B heard every frame
  EXPECT_EQ(radio.B.Tnc.TxList(1).List().size(), kTransmitBound.Frames);
  EXPECT_TRUE(radio.B.Ui.Notices.empty());  // what comes from the air is dropped without a word
}

}  // namespace
}  // namespace tonegate::test
