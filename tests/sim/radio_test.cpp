#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "host/agw_frame.h"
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

// The AGWPE frames of one kind a client has received so far, as (call from, data).
std::vector<std::pair<std::string, std::string>> AgwFrames(const std::string& stream, char kind) {
  std::vector<std::pair<std::string, std::string>> frames;
  std::size_t at = 0;
  while (at + kAgwHeaderLength <= stream.size()) {
    const std::size_t length = static_cast<unsigned char>(stream[at + 28]) + 256u * static_cast<unsigned char>(stream[at + 29]);
    if (stream[at + 4] == kind) {
      frames.emplace_back(AgwFieldText(stream.substr(at + 8, kAgwCallLength)),
                          stream.substr(at + kAgwHeaderLength, length));
    }
    at += kAgwHeaderLength + length;
  }
  return frames;
}

std::string Payload(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string data;
  for (const auto& frame : frames) data += frame.second;
  return data;
}

std::string Pattern(std::size_t length, int seed) {
  std::string data;
  for (std::size_t i = 0; i < length; ++i) data += static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return data;
}

// Two AGWPE clients link up over the simulated radio and exchange 10 kB each way.
TEST(RadioTest, ConnectedModeLinkCarriesDataBothWays) {
  RadioSim radio(kStation, kStation);
  radio.A.Agw.Connect(1);
  radio.B.Agw.Connect(2);
  radio.A.Agw.Receive(1, AgwFrame(0, 'X', 0, "N0CALL", "", ""));
  radio.A.Agw.Receive(1, AgwFrame(0, 'm', 0, "", "", ""));
  radio.B.Agw.Receive(2, AgwFrame(0, 'C', 0xF0, "N1CALL", "N0CALL", ""));

  std::string streamA;
  std::string streamB;
  const auto collect = [&] {
    streamA += radio.A.Agw.Take(1);
    streamB += radio.B.Agw.Take(2);
  };
  ASSERT_TRUE(radio.RunUntil([&] { collect(); return !AgwFrames(streamB, 'C').empty(); }, 30));
  EXPECT_EQ(AgwFrames(streamB, 'C')[0], std::make_pair(std::string("N0CALL"), std::string("*** CONNECTED With Station N0CALL\r\0", 35)));
  ASSERT_FALSE(AgwFrames(streamA, 'C').empty());
  EXPECT_EQ(AgwFrames(streamA, 'C')[0].second, std::string("*** CONNECTED To Station N1CALL\r\0", 33));

  const std::string fromA = Pattern(10000, 1);
  const std::string fromB = Pattern(10000, 2);
  for (std::size_t at = 0; at < fromA.size(); at += 200) {
    radio.A.Agw.Receive(1, AgwFrame(0, 'D', 0xF0, "N0CALL", "N1CALL", fromA.substr(at, 200)));
    radio.B.Agw.Receive(2, AgwFrame(0, 'D', 0xF0, "N1CALL", "N0CALL", fromB.substr(at, 200)));
  }
  ASSERT_TRUE(radio.RunUntil(
      [&] {
        collect();
        return Payload(AgwFrames(streamA, 'D')).size() >= fromB.size() &&
               Payload(AgwFrames(streamB, 'D')).size() >= fromA.size();
      },
      600));
  EXPECT_EQ(Payload(AgwFrames(streamA, 'D')), fromB);
  EXPECT_EQ(Payload(AgwFrames(streamB, 'D')), fromA);
  // The monitoring client saw the traffic heard and sent.
  EXPECT_FALSE(AgwFrames(streamA, 'I').empty());
  EXPECT_FALSE(AgwFrames(streamA, 'S').empty());
  EXPECT_FALSE(AgwFrames(streamA, 'T').empty());
  EXPECT_TRUE(AgwFrames(streamB, 'I').empty());  // B's client never asked for monitoring

  radio.B.Agw.Receive(2, AgwFrame(0, 'd', 0xF0, "N1CALL", "N0CALL", ""));
  collect();
  EXPECT_EQ(AgwFrames(streamB, 'd').back().second, std::string("*** DISCONNECTED From Station N0CALL\r\0", 38));
  ASSERT_TRUE(radio.RunUntil([&] { collect(); return !AgwFrames(streamA, 'd').empty(); }, 30));
  EXPECT_EQ(AgwFrames(streamA, 'd')[0].second, std::string("*** DISCONNECTED From Station N1CALL\r\0", 38));
}

}  // namespace
}  // namespace tonegate::test
