/*
 * Tests the input level meter: the conversion of a peak sample to dBFS and its range, the meter's
 * per-reading peak and its held maximum, the recent peak over the stored buffer history, and a
 * frame's airtime per modem type. Feed hands InputLevel::Measure whole buffers of a sine, and
 * TakeReading collects what was measured since the last call.
 */
#include "dsp/input_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tonegate {
namespace {

constexpr float kRate = 11025;
constexpr std::size_t kBuffer = 512;

// Sample i is amplitude * sin(2 pi hertz i / kRate), so a buffer's largest sample comes close to
// the amplitude, which the 0.02 dB tolerances below allow for.
std::vector<float> Sine(float amplitude, std::size_t samples = kBuffer, double hertz = 1700) {
  std::vector<float> s(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    s[i] = amplitude *
           static_cast<float>(std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate));
  }
  return s;
}

void Feed(InputLevel& level, float amplitude, int buffers) {
  const std::vector<float> block = Sine(amplitude);
  for (int n = 0; n < buffers; ++n) level.Measure(block);
}

TEST(InputLevelTest, PeaksInDbfsAndTheirRanges) {
  struct Case {
    float Peak;
    float Dbfs;
    LevelRange Range;
  };
  // The cases fit 20 log10(peak / 32768): 8192 gives -12.04. The range limits lie between -1.0 and
  // -1.06 dBFS and between -24.0 and -24.29 dBFS, and peaks of 0 and 0.4 both give
  // kLevelFloorDbfs.
  const Case cases[] = {
      {32768, 0.0f, LevelRange::kClipping},
      {29205, -1.0f, LevelRange::kClipping},
      {29000, -1.06f, LevelRange::kGood},
      {8192, -12.04f, LevelRange::kGood},
      {2068, -24.0f, LevelRange::kGood},
      {2000, -24.29f, LevelRange::kTooLow},
      {1, -90.31f, LevelRange::kTooLow},
      {0, kLevelFloorDbfs, LevelRange::kTooLow},
      {0.4f, kLevelFloorDbfs, LevelRange::kTooLow},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PeakDbfs(c.Peak), c.Dbfs, 0.01) << c.Peak;
    EXPECT_EQ(RangeOf(PeakDbfs(c.Peak)), c.Range) << c.Peak;
  }
  EXPECT_EQ(LevelText(-12.04f), "-12.0 dBFS");
  EXPECT_EQ(LevelText(0), "0.0 dBFS");
}

TEST(InputLevelTest, MeterReadsThePeakSinceLastTimeAndHoldsTheHighest) {
  InputLevel level;
  EXPECT_EQ(level.TakeReading(kRate), LevelReading{}) << "nothing heard yet";

  Feed(level, 32767, 1);  // a short overload
  Feed(level, 8192, 2);
  LevelReading reading = level.TakeReading(kRate);
  EXPECT_NEAR(reading.Peak, 0.0, 0.01);
  EXPECT_EQ(reading.Range, LevelRange::kClipping);

  Feed(level, 8192, 2);
  reading = level.TakeReading(kRate);
  EXPECT_NEAR(reading.Peak, -12.04, 0.02) << "each reading starts afresh";
  // Peak is only the last two buffers, while Hold keeps the overload and holds Range at clipping.
  EXPECT_NEAR(reading.Hold, 0.0, 0.01) << "the overload stays visible";
  EXPECT_EQ(reading.Range, LevelRange::kClipping);

  // 1.5 s at 11025 Hz are 33 buffers of 512 samples: the overload has left the hold after them.
  Feed(level, 8192, 28);
  // 32 buffers have followed the overload, which is under 1.5 s, so it still sets the range; one
  // more buffer makes 33.
  EXPECT_EQ(level.TakeReading(kRate).Range, LevelRange::kClipping);
  Feed(level, 8192, 1);
  reading = level.TakeReading(kRate);
  EXPECT_NEAR(reading.Hold, -12.04, 0.02);
  EXPECT_EQ(reading.Range, LevelRange::kGood);
}

TEST(InputLevelTest, RecentPeakCoversWholeBuffersBackToTheHistory) {
  InputLevel level;
  Feed(level, 16384, 1);  // -6 dBFS, then ten buffers at -20 dBFS
  Feed(level, 3277, 10);
  EXPECT_NEAR(level.RecentPeak(0, kRate), -20.0, 0.02) << "at least the latest buffer";
  // 9.99 buffers back reach only the ten quiet buffers; 10.01 reach into the loud one, so the span
  // is counted in whole buffers.
  EXPECT_NEAR(level.RecentPeak(9.99 * kBuffer / kRate, kRate), -20.0, 0.02);
  EXPECT_NEAR(level.RecentPeak(10.01 * kBuffer / kRate, kRate), -6.02, 0.02);
  EXPECT_NEAR(level.RecentPeak(3600, kRate), -6.02, 0.02) << "as far as the history reaches";

  // A history that has wrapped around forgets its oldest buffers.
  Feed(level, 3277, 2000);
  EXPECT_NEAR(level.RecentPeak(3600, kRate), -20.0, 0.02);
}

TEST(InputLevelTest, FrameAirtimeFollowsTheModemsBitRate) {
  struct Case {
    int Type;
    double Seconds;  // of a 99-octet frame and its closing flag
  };
  // A 99-octet frame and its flag are 800 bits, so each case is 800 divided by the type's bit
  // rate.
  const Case cases[] = {{0, 800.0 / 300},   {1, 800.0 / 1200}, {4, 800.0 / 1200},
                        {10, 800.0 / 2400}, {8, 800.0 / 4800}, {11, 800.0 / 400}};
  for (const Case& c : cases) {
    ChannelSettings channel;
    const ModemType& type = kModemTypes[static_cast<std::size_t>(c.Type)];
    channel.ModemClass = type.Class;
    channel.ModemBaud = type.Baud;
    EXPECT_DOUBLE_EQ(FrameAirtime(channel, 99), c.Seconds) << type.Name;
  }
}

}  // namespace
}  // namespace tonegate
