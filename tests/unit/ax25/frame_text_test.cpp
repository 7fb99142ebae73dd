#include "ax25/frame_text.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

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

}  // namespace
}  // namespace tonegate
