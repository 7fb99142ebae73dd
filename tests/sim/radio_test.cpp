#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

constexpr const char* kStation = "[Modem]\nModemType1=1\n[AX25_A]\nPersist=255\n";

bool Shows(const FakeUi& ui, const std::string& text) {
  for (const MonitorLine& line : ui.Monitor) {
    if (line.Text.find(text) != std::string::npos && line.Colour == MonitorColour::kReceived) return true;
  }
  return false;
}

TEST(RadioTest, AFrameQueuedOnOneStationIsDecodedByTheOther) {
  RadioSim radio(kStation, kStation);
  radio.A.Tnc.TxList(1).push_back(BuildFrame("over the air", "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "over the air"); }, 5));
  EXPECT_FALSE(Shows(radio.A.Ui, "over the air"));  // a station does not hear itself
}

TEST(RadioTest, NineSixHundredBaudAtFortyEightKilohertz) {
  const std::string station =
      "[Init]\nRXSampleRate=48000\nTXSampleRate=48000\n[Modem]\nModemType1=12\n"
      "[AX25_A]\nPersist=255\n";
  RadioSim radio(station, station);
  EXPECT_TRUE(radio.A.Ui.Messages.empty());
  for (int i = 0; i < 3; ++i) {
    radio.A.Tnc.TxList(1).push_back(
        BuildFrame("fast " + std::to_string(i), "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  }
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "fast 2"); }, 3));
  EXPECT_TRUE(Shows(radio.B.Ui, "fast 0"));
  EXPECT_TRUE(Shows(radio.B.Ui, "fast 1"));
}

TEST(RadioTest, AStationWaitsWhileTheChannelIsBusy) {
  RadioSim radio(std::string(kStation) + "[Modem]\nTxDelay1=1500\n", kStation);
  radio.A.Tnc.TxList(1).push_back(BuildFrame("first", "APRS,AAA", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  radio.RunUntil([&] { return radio.A.Tnc.Playback(1).PlaybackState == kPlaybackPlaying; }, 2);
  radio.RunUntil([&] { return false; }, 0.5);  // B hears A's long preamble
  radio.B.Tnc.TxList(1).push_back(BuildFrame("second", "APRS,BBB", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
  ASSERT_TRUE(radio.RunUntil([&] { return Shows(radio.B.Ui, "first"); }, 5));
  // B held its frame until A had finished: both frames got through.
  EXPECT_TRUE(radio.RunUntil([&] { return Shows(radio.A.Ui, "second"); }, 5));
}

}  // namespace
}  // namespace tonegate::test
