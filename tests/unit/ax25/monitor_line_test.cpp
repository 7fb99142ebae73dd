/*
 * Checks how one frame becomes a monitor line: FormatMonitorLine returns the text and the colour,
 * MonitorLineText only the text. The clock is one hour ahead of UTC, so stamps show 00:30:05
 * unless the utc flag switches them to UTC:23:30:05. R or T follows from the direction, and an
 * annotation is appended in brackets.
 */
#include "ax25/monitor_line.h"

#include <gtest/gtest.h>

#include "support/fixed_clock.h"

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

TEST(MonitorLineTest, LineFormats) {
  const FixedClock clock(1'797'463'805'250, 3600);  // 23:30:05 UTC
  struct Case {
    std::string frame;
    int direction;
    std::string annotation;
    bool utc;
    std::string text;
  };
  // The path lists destination, source, then digipeaters, and the last two arguments give P or F
  // and C or R. In the info, CR becomes CR LF, LF and 0x01 are removed and tab stays, while Len
  // still counts all 8 raw octets. Kind 0xE3 is not a known kind and prints as UNKN.
  const Case cases[] = {
      {BuildFrame("hello world!", "APRS,N0CALL-7,WIDE1-1", 0xF0, 0, 0, kClassU, kKindUI, 0, 1), 0, "", false,
       "1:Fm N0CALL-7 To APRS Via WIDE1-1 <UI C Pid=F0 Len=12> [00:30:05R]\r\nhello world!"},
      {BuildFrame("", "N1CALL,N0CALL", 0, 0, 0, kClassU, kKindSABM, 1, 1), 1, "", false,
       "1:Fm N0CALL To N1CALL <SABM C P> [00:30:05T]"},
      {BuildFrame("", "N1CALL,N0CALL", 0, 3, 0, kClassS, kKindRR, 1, 0), 0, "SINGLE", true,
       "1:Fm N0CALL To N1CALL <RR R F R3> [UTC:23:30:05R] [SINGLE]"},
      {BuildFrame("a\rb\nc\td\x01", "N1CALL,N0CALL", 0xF0, 2, 5, kClassI, kKindI, 0, 1), 0, "+-+", false,
       "1:Fm N0CALL To N1CALL <I C R2 S5 Pid=F0 Len=8> [00:30:05R] [+-+]\r\na\r\nbc\td"},
      {BuildFrame("", "N1CALL,N0CALL", 0, 0, 0, kClassU, kKindUA, 1, 0), 0, "", false,
       "1:Fm N0CALL To N1CALL <UA R F> [00:30:05R]"},
      {BuildFrame("", "N1CALL,N0CALL", 0, 0, 0, kClassU, 0xE3, 0, 1), 0, "", false,
       "1:Fm N0CALL To N1CALL <UNKN C> [00:30:05R]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMonitorLine(1, c.frame, false, c.direction, c.annotation, clock, c.utc).Text, c.text);
  }
}

TEST(MonitorLineTest, DecodedPayloadKeepsTheRawLength) {
  const FixedClock clock(1'797'463'805'250, 3600);  // 23:30:05 UTC
  std::string ip(20, '\0');
  ip[0] = 0x45;
  ip[9] = 17;
  // PID 0xCC gets the info decoded as IP; version octet 0x45 and protocol 17 are enough for the
  // [IP] text.
  const std::string text =
      MonitorLineText(BuildFrame(ip, "QST,N0CALL", 0xCC, 0, 0, kClassU, kKindUI, 0, 1), "", 0, clock, false);
  EXPECT_NE(text.find("Pid=CC Len=20>"), std::string::npos) << text;
  EXPECT_NE(text.find("[IP]"), std::string::npos) << text;
}

TEST(MonitorLineTest, NonAX25LineAndColours) {
  const FixedClock clock(1'797'463'805'250, 3600);  // 23:30:05 UTC
  // A 20-octet frame that is not AX.25 shows Len=18, two fewer octets than given, is labelled with
  // its annotation, and keeps the local stamp even with utc set.
  const MonitorLine odd = FormatMonitorLine(2, std::string(20, 'x'), false, 0, "NON-AX25", clock, true);
  EXPECT_EQ(odd.Text, "2: <NON-AX25 frame Len=18> [00:30:05R]");
  const std::string frame = BuildFrame("x", "B,A", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  EXPECT_EQ(FormatMonitorLine(1, frame, false, 0, "", clock, false).Colour, MonitorColour::kReceived);
  EXPECT_EQ(FormatMonitorLine(1, frame, false, 1, "", clock, false).Colour, MonitorColour::kSent);
  // The excluded flag overrides the colour the direction would give.
  EXPECT_EQ(FormatMonitorLine(1, frame, true, 0, "", clock, false).Colour, MonitorColour::kExcluded);
}

}  // namespace
}  // namespace tonegate
