#include "ax25/wide_digipeater.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "ax25/frame_text.h"
#include "config/settings_io.h"
#include "support/fixed_clock.h"

namespace tonegate {
namespace {

std::string Frame(const std::string& line) {
  std::string error;
  const std::optional<std::string> frame = UiFrameFromLine(line, error);
  EXPECT_TRUE(frame) << line << ": " << error;
  return frame.value_or("");
}

ChannelSettings Digipeater(int wideN, const char* calls = "N0DIG,RELAY") {
  ChannelSettings c;
  c.DigiWideN = static_cast<std::uint8_t>(wideN);
  c.DigiDupeTime = 30;
  c.DigiCalls = ParseCallList(calls);
  return c;
}

// What goes out for one frame heard: its line, or "" when it is not repeated.
std::string RepeatLine(WideDigipeater& digi, const ChannelSettings& c, const std::string& line) {
  const std::optional<std::string> repeated = digi.Repeat(c, Frame(line));
  if (!repeated) return "";
  EXPECT_TRUE(FcsIsGood(*repeated));
  return FrameOneLine(*repeated);
}

TEST(WideDigipeaterTest, PathsOfTheNNParadigm) {
  struct Case {
    const char* heard;
    const char* sent;
  };
  const Case cases[] = {
      {"N1AAA>APRS,WIDE1-1:a", "N1AAA>APRS,N0DIG*:a"},
      {"N1AAA>APRS,WIDE2-2:b", "N1AAA>APRS,N0DIG*,WIDE2-1:b"},
      {"N1AAA>APRS,WIDE2-1:c", "N1AAA>APRS,N0DIG*:c"},
      {"N1AAA>APRS,WIDE1-1,WIDE2-1:d", "N1AAA>APRS,N0DIG*,WIDE2-1:d"},
      {"N1AAA>APRS,N0XYZ*,WIDE2-2:e", "N1AAA>APRS,N0XYZ*,N0DIG*,WIDE2-1:e"},
      {"N1AAA>APRS,WIDE2-5:f", "N1AAA>APRS,N0DIG*,WIDE2-4:f"},
      // Eight digipeaters already: no room for our call, only N decreases.
      {"N1AAA>APRS,A1*,A2*,A3*,A4*,A5*,A6*,A7*,WIDE2-2:g",
       "N1AAA>APRS,A1*,A2*,A3*,A4*,A5*,A6*,A7*,WIDE2-1:g"},
      {"N1AAA>APRS,A1*,A2*,A3*,A4*,A5*,A6*,WIDE2-2:h", "N1AAA>APRS,A1*,A2*,A3*,A4*,A5*,A6*,N0DIG*,WIDE2-1:h"},
      // Not repeated: beyond the limit, used up, no hop count, not the next hop, not WIDE,
      // our own frame.
      {"N1AAA>APRS,WIDE3-3:i", ""},
      {"N1AAA>APRS,N0XYZ*,WIDE2*:j", ""},
      {"N1AAA>APRS,WIDE2:k", ""},
      {"N1AAA>APRS,N0XYZ,WIDE2-2:l", ""},
      {"N1AAA>APRS,WIDE22-2:m", ""},
      {"N1AAA>APRS,TRACE2-2:n", ""},
      {"N1AAA>APRS:o", ""},
      {"N0DIG>APRS,WIDE2-2:p", ""},
      {"N0DIG-1>APRS,WIDE2-1:q", "N0DIG-1>APRS,N0DIG*:q"},
  };
  const FixedClock clock;
  WideDigipeater digi(clock);
  const ChannelSettings c = Digipeater(2);
  for (const Case& k : cases) EXPECT_EQ(RepeatLine(digi, c, k.heard), k.sent) << k.heard;
}

TEST(WideDigipeaterTest, OffWithoutLimitOrCall) {
  const FixedClock clock;
  WideDigipeater digi(clock);
  EXPECT_EQ(RepeatLine(digi, Digipeater(0), "N1AAA>APRS,WIDE1-1:a"), "");
  EXPECT_EQ(RepeatLine(digi, Digipeater(2, ""), "N1AAA>APRS,WIDE1-1:a"), "");
  EXPECT_EQ(RepeatLine(digi, Digipeater(7), "N1AAA>APRS,WIDE7-7:a"), "N1AAA>APRS,N0DIG*,WIDE7-6:a");
  EXPECT_EQ(digi.Repeat(Digipeater(2), std::string("\x01\x02", 2)), std::nullopt);
}

TEST(WideDigipeaterTest, DuplicatesWithinTheDupeTime) {
  FixedClock clock;
  WideDigipeater digi(clock);
  const ChannelSettings c = Digipeater(2);
  ASSERT_NE(RepeatLine(digi, c, "N1AAA>APRS,WIDE2-2:x"), "");
  // Heard again through another digipeater: same source, destination and information.
  clock.Millis += 29999;
  EXPECT_EQ(RepeatLine(digi, c, "N1AAA>APRS,N0XYZ*,WIDE2-1:x"), "");
  // Another information, destination or source is another frame.
  EXPECT_NE(RepeatLine(digi, c, "N1AAA>APRS,WIDE2-2:y"), "");
  EXPECT_NE(RepeatLine(digi, c, "N1AAA>APRX,WIDE2-2:x"), "");
  EXPECT_NE(RepeatLine(digi, c, "N1AAA-1>APRS,WIDE2-2:x"), "");
  // A frame that was not repeated does not extend the time.
  clock.Millis += 1;
  EXPECT_EQ(RepeatLine(digi, c, "N1AAA>APRS,WIDE2-2:x"), "N1AAA>APRS,N0DIG*,WIDE2-1:x");

  ChannelSettings noMemory = c;
  noMemory.DigiDupeTime = 0;
  EXPECT_NE(RepeatLine(digi, noMemory, "N1AAA>APRS,WIDE1-1:z"), "");
  EXPECT_NE(RepeatLine(digi, noMemory, "N1AAA>APRS,WIDE1-1:z"), "");
}

}  // namespace
}  // namespace tonegate
