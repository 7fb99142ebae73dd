/*
 * Links two simulated stations, A and B, in a RadioSim, so that what one transmits is heard by the
 * other. RunUntil advances both stations until its predicate holds or the given limit runs out,
 * and it returns whether the predicate held. Tests queue frames, or feed them through a host
 * client, on one side, and then look at the other side's monitor, counters and lists.
 */
#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "host/agw_frame.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

// A 1200-baud channel A with Persist=255, so a queued frame goes out as soon as the channel is
// free.
constexpr const char* kStation = "[Modem]\nModemType1=1\n[AX25_A]\nPersist=255\n";

// Only lines in the received colour count, so a station's own sent frames never match.
bool Shows(const FakeUi& ui, const std::string& text) {
  for (const MonitorLine& line : ui.Monitor) {
    if (line.Text.find(text) != std::string::npos && line.Colour == MonitorColour::kReceived) return true;
  }
  return false;
}

TEST(RadioTest, AFrameQueuedOnOneStationIsDecodedByTheOther) {
  RadioSim radio(kStation, kStation);
  radio.A.Queue(1, BuildFrame("over the air", "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "over the air"); }, 5));
  EXPECT_FALSE(Shows(radio.A.Ui, "over the air"));  // a station does not hear itself
}

// What the window's lists and the web page show: the frames each side counted, the station heard
// with its level, the host client whose frame went out, and the carrier detect's share.
TEST(RadioTest, EachStationCountsWhatItSentAndHeard) {
  RadioSim radio(kStation, kStation);
  radio.A.Agw.Connect(4);
  // Client 4 hands the AGW server an 'M' frame, which goes out on the air from station A.
  radio.A.Agw.Receive(4, AgwFrame(0, 'M', 0xF0, "N0CALL-7", "APRS", "from a client"));
  ASSERT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "from a client"); }, 5));

  EXPECT_EQ(radio.A.Tnc.Counters(1).Sent, 1U);
  EXPECT_EQ(radio.A.Tnc.Counters(1).Received, 0U);
  EXPECT_EQ(radio.B.Tnc.Counters(1).Received, 1U);
  EXPECT_GT(radio.B.Tnc.Counters(1).BusySamples, 0U);
  // The carrier was detected only while A's frame was on the air, so the busy samples stay below
  // the total.
  EXPECT_GT(radio.B.Tnc.Counters(1).Samples, radio.B.Tnc.Counters(1).BusySamples);
  ASSERT_EQ(radio.A.Tnc.Clients().Clients().size(), 1U);
  EXPECT_EQ(radio.A.Tnc.Clients().Clients()[0].FramesSent, 1U);
  // A client whose address is unknown is reported with that wording.
  EXPECT_EQ(radio.A.Ui.StatusLines.back(), "AGWPE client (address unknown) connected");
  ASSERT_EQ(radio.B.Tnc.Heard().Stations().size(), 1U);
  const HeardStation& heard = radio.B.Tnc.Heard().Stations()[0];
  EXPECT_EQ(heard.Call, "N0CALL-7");
  EXPECT_EQ(heard.LastText, "from a client");
  EXPECT_TRUE(heard.LevelDbfs.has_value());
}

TEST(RadioTest, NineSixHundredBaudAtFortyEightKilohertz) {
  // 9600 baud needs at least 38400 Hz, so both directions run at 48000 Hz, and no message is
  // shown.
  const std::string station =
      "[Init]\nRXSampleRate=48000\nTXSampleRate=48000\n[Modem]\nModemType1=12\n"
      "[AX25_A]\nPersist=255\n";
  RadioSim radio(station, station);
  EXPECT_TRUE(radio.A.Ui.Messages.empty());
  for (int i = 0; i < 3; ++i) {
    radio.A.Queue(1, BuildFrame("fast " + std::to_string(i), "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  }
  // Three frames are queued together, and all of them must be decoded within the limit.
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "fast 2"); }, 3));
  EXPECT_TRUE(Shows(radio.B.Ui, "fast 0"));
  EXPECT_TRUE(Shows(radio.B.Ui, "fast 1"));
}

TEST(RadioTest, AStationWaitsWhileTheChannelIsBusy) {
  // A's long TxDelay keeps its preamble on the air long enough for B's frame to be queued while
  // the channel is busy.
  RadioSim radio("[Modem]\nModemType1=1\nTxDelay1=1500\n[AX25_A]\nPersist=255\n", kStation);
  radio.A.Queue(1, BuildFrame("first", "APRS,AAA", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  radio.RunUntil([&] { return radio.A.Tnc.Playback(1).PlaybackState == kPlaybackPlaying; }, 2);
  radio.RunUntil([&] { return false; }, 0.5);  // B hears A's long preamble
  radio.B.Queue(1, BuildFrame("second", "APRS,BBB", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  ASSERT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "first"); }, 5));
  // B held its frame until A had finished: both frames got through.
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.A.Ui, "second"); }, 5));
}

TEST(RadioTest, FullDuplexFromAKissClientSendsWithoutWaitingForTheChannel) {
  using namespace std::string_literals;
  for (const bool fullDuplex : {true, false}) {
    RadioSim radio("[Modem]\nModemType1=1\nTxDelay1=1500\n[AX25_A]\nPersist=255\n",
                   std::string(kStation) + "[KISS]\nServer=1\n");
    radio.B.Kiss.Connect(7);
    // B's KISS client sends a command frame, with 1 or 0 as its parameter byte, that sets full
    // duplex on or off.
    radio.B.Kiss.Receive(7, "\xC0\x05"s + (fullDuplex ? '\x01' : '\x00') + "\xC0"s);
    radio.A.Queue(1, BuildFrame("first", "APRS,AAA", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
    radio.RunUntil([&] { return radio.A.Tnc.Playback(1).PlaybackState == kPlaybackPlaying; }, 2);
    radio.RunUntil([&] { return false; }, 0.5);  // B hears A's long preamble
    ASSERT_TRUE(radio.B.Tnc.Receiver(1).CarrierDetected());
    radio.B.Queue(1, BuildFrame("second", "APRS,BBB", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
    const bool sentAtOnce =
        radio.RunUntil([&] { return radio.B.Tnc.Playback(1).PlaybackState == kPlaybackPlaying; }, 0.3);
    // With full duplex, B starts even though its carrier is detected. Without it, B waits and does
    // not start within 0.3.
    EXPECT_EQ(sentAtOnce, fullDuplex);
    EXPECT_EQ(radio.A.Tnc.Playback(1).PlaybackState, kPlaybackPlaying);
  }
}

}  // namespace
}  // namespace tonegate::test
