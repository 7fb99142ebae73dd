/*
 * Checks FrameOneLine, which writes a frame as 'SRC>DST,DIGI...:information', and UiFrameFromLine,
 * which reads such a line back into a UI frame or fills in an error text.
 */
#include "ax25/frame_text.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

// Sets bit 0x80 in the SSID octet of digipeater digi, which comes after the two 7-octet addresses,
// marking it repeated.
std::string Repeated(std::string frame, std::size_t digi) {
  frame[14 + 7 * digi + 6] = static_cast<char>(frame[14 + 7 * digi + 6] | 0x80);
  return frame;
}

TEST(FrameOneLine, WritesAddressesInformationAndControl) {
  struct Case {
    std::string frame;
    std::string line;
  };
  const std::string ui =
      BuildFrame("hello\n\x01~", "APRS,N0CALL-7,WIDE1-1,WIDE2", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
  for (const Case& c : {
           Case{ui, "N0CALL-7>APRS,WIDE1-1,WIDE2:hello<0x0a><0x01>~"},
           Case{Repeated(ui, 0), "N0CALL-7>APRS,WIDE1-1*,WIDE2:hello<0x0a><0x01>~"},
           Case{BuildFrame("data", "B,A", 0xF0, 2, 5, kClassI, kKindI, 1, 1), "A>B:data"},
           Case{BuildFrame("", "DST,SRC-12", 0, 3, 0, kClassS, kKindRR, 1, 0), "SRC-12>DST:<RR R3 F>"},
           Case{BuildFrame("", "DST,SRC", 0, 0, 0, kClassU, kKindSABM, 1, 1), "SRC>DST:<SABM P>"},
           Case{BuildFrame("", "DST,SRC", 0, 0, 0, kClassU, kKindDM, 0, 0), "SRC>DST:<DM>"},
           Case{std::string("\x7E\x01short", 7), "~<0x01>short"},
       }) {
    EXPECT_EQ(FrameOneLine(c.frame), c.line);
  }
}

TEST(UiFrameFromLine, ReadsBackWhatFrameOneLineWrites) {
  for (const char* line :
       {"N0CALL-7>APRS,WIDE1-1,WIDE2:hello<0x0a><0x01>~", "A>B:", "N0CALL>APRS,WIDE1-1*,WIDE2-2:x",
        "A1-15>B2,C,D,E,F,G,H,I,J*:<0x00><0xff><0x7f><not hex> <0x4"}) {
    std::string error;
    const std::optional<std::string> frame = UiFrameFromLine(line, error);
    ASSERT_TRUE(frame) << line << ": " << error;
    EXPECT_TRUE(FcsIsGood(*frame)) << line;
    EXPECT_EQ(FrameOneLine(*frame), line);
  }
  std::string error;
  // Lower-case calls are raised to upper case, and the result is a UI command with PID 0xF0.
  EXPECT_EQ(UiFrameFromLine("n0call-7>aprs,wide1-1:Hello", error),
            BuildFrame("Hello", "APRS,N0CALL-7,WIDE1-1", 0xF0, 0, 0, kClassU, kKindUI, 0, 1));
}

TEST(UiFrameFromLine, RejectsLinesOfAnyOtherForm) {
  struct Case {
    const char* Line;
    const char* Error;
  };
  // A call takes at most six characters and an SSID of 0 to 15. It needs text before the dash, and
  // after it when there is one. The source takes no '*', and no call takes a blank. More than
  // eight digipeaters fail.
  for (const Case& c : {Case{"N0CALL>APRS hello", "expected SRC>DST,DIGI...:information"},
                        Case{"N0CALL APRS:hello", "expected SRC>DST,DIGI...:information"},
                        Case{"N0CALLXX>APRS:x", "bad call sign 'N0CALLXX'"},
                        Case{">APRS:x", "bad call sign ''"}, Case{"A>B-16:x", "bad call sign 'B-16'"},
                        Case{"A>B-:x", "bad call sign 'B-'"}, Case{"A*>B:x", "bad call sign 'A*'"},
                        Case{"A>B,C D:x", "bad call sign 'C D'"}, Case{"A>B,,C:x", "bad call sign ''"},
                        Case{"A>B,1,2,3,4,5,6,7,8,9:x", "more than eight digipeaters"}}) {
    std::string error;
    EXPECT_FALSE(UiFrameFromLine(c.Line, error)) << c.Line;
    EXPECT_EQ(error, c.Error) << c.Line;
  }
}

}  // namespace
}  // namespace tonegate
