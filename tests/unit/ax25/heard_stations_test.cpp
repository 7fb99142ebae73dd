/*
 * Checks HeardStations, which turns received frames into one row per source call and channel. Each
 * row keeps the frame count, first and last time heard, the last text, the level and the
 * digipeaters that repeated the latest frame. Rows stay in the order they were first heard, and at
 * the capacity bound the row heard longest ago is evicted. Strings that are not frames add nothing
 * and leave Generation as it was.
 */
#include "ax25/heard_stations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

// A UI frame on pathText (destination, source, digipeaters), whose first `repeated` digipeaters
// have repeated it.
std::string UiFrame(const std::string& pathText, std::size_t repeated, const std::string& info) {
  // BuildFrame appends the FCS, so it is cut off here and a fresh one is added after the repeated
  // marks change the address octets.
  std::string body = BuildFrame(info, pathText, 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  body.resize(body.size() - 2);
  for (std::size_t digipeater = 0; digipeater < repeated; ++digipeater) MarkRepeated(body, digipeater);
  return WithFcs(body);
}

TEST(HeardStationsTest, OneRowPerStationAndChannelWithTheLastFramesPath) {
  struct Heard {
    int Channel;
    std::string Path;
    std::size_t Repeated;
    std::string Info;
    std::int64_t Millis;
  };
  const std::vector<Heard> frames{
      {1, "APRS,N0AAA-7", 0, "direct", 1000},
      {1, "APRS,N0BBB,N0DIG,WIDE2-1", 1, "via one", 2000},
      {1, "APRS,N0CCC,N0DIG,N1DIG,WIDE2", 2, "via two\r", 3000},
      {2, "APRS,N0AAA-7", 0, "on B", 4000},
      // Heard again later through a digipeater that has not repeated it yet: still direct.
      {1, "APRS,N0AAA-7,WIDE1-1", 0, "again", 5000},
  };
  HeardStations heard;
  for (const Heard& f : frames) heard.Heard(f.Channel, UiFrame(f.Path, f.Repeated, f.Info), -12.5F, f.Millis);

  struct Row {
    std::string Call;
    int Channel;
    std::uint64_t Frames;
    std::vector<std::string> Via;
    std::string Text;
    std::int64_t First;
    std::int64_t Last;
  };
  // Via holds only digipeaters that repeated the latest frame, so N0AAA-7 has none after being
  // heard via an unrepeated WIDE1-1. The CR in 'via two\r' shows as '.', a call without an SSID
  // gets '-0', and N0AAA-7 keeps a separate row on channel 2.
  const std::vector<Row> expected{
      {"N0AAA-7", 1, 2, {}, "again", 1000, 5000},
      {"N0BBB-0", 1, 1, {"N0DIG-0"}, "via one", 2000, 2000},
      {"N0CCC-0", 1, 1, {"N0DIG-0", "N1DIG-0"}, "via two.", 3000, 3000},
      {"N0AAA-7", 2, 1, {}, "on B", 4000, 4000},
  };
  ASSERT_EQ(heard.Stations().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const HeardStation& s = heard.Stations()[i];
    SCOPED_TRACE(expected[i].Call + " on " + std::to_string(expected[i].Channel));
    EXPECT_EQ(s.Call, expected[i].Call);
    EXPECT_EQ(s.Channel, expected[i].Channel);
    EXPECT_EQ(s.Frames, expected[i].Frames);
    EXPECT_EQ(s.Via, expected[i].Via);
    EXPECT_EQ(s.LastText, expected[i].Text);
    EXPECT_EQ(s.FirstHeardMillis, expected[i].First);
    EXPECT_EQ(s.LastHeardMillis, expected[i].Last);
    ASSERT_TRUE(s.LevelDbfs.has_value());
    EXPECT_FLOAT_EQ(*s.LevelDbfs, -12.5F);
  }
}

TEST(HeardStationsTest, TheStationHeardLongestAgoMakesRoomAtTheBound) {
  // Room for three rows. Hearing N0AAA again at 400 leaves N0BBB, last heard at 200, as the one
  // evicted for N0DDD.
  HeardStations heard(3);
  heard.Heard(1, UiFrame("APRS,N0AAA", 0, "a"), {}, 100);
  heard.Heard(1, UiFrame("APRS,N0BBB", 0, "b"), {}, 200);
  heard.Heard(1, UiFrame("APRS,N0CCC", 0, "c"), {}, 300);
  heard.Heard(1, UiFrame("APRS,N0AAA", 0, "a2"), {}, 400);  // N0BBB is now the oldest
  heard.Heard(1, UiFrame("APRS,N0DDD", 0, "d"), {}, 500);

  std::vector<std::string> calls;
  for (const HeardStation& s : heard.Stations()) calls.push_back(s.Call);
  EXPECT_EQ(calls, (std::vector<std::string>{"N0AAA-0", "N0CCC-0", "N0DDD-0"}));
}

TEST(HeardStationsTest, GarbageIsNotAStationAndClearingEmptiesTheList) {
  HeardStations heard;
  const std::uint64_t before = heard.Generation();
  // Neither an empty string nor 20 octets of 0x01 yields a station.
  heard.Heard(1, "", {}, 1);
  heard.Heard(1, std::string(20, '\x01'), {}, 1);
  EXPECT_TRUE(heard.Stations().empty());
  EXPECT_EQ(heard.Generation(), before);

  heard.Heard(1, UiFrame("APRS,N0AAA", 0, "a"), {}, 1);
  EXPECT_NE(heard.Generation(), before);
  heard.Clear();
  EXPECT_TRUE(heard.Stations().empty());
}

}  // namespace
}  // namespace tonegate
