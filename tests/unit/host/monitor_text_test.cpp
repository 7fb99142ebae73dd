/*
 * Checks the AGW monitor text built from a raw AX.25 frame, byte for byte. The text is a header
 * with channel, source, destination, digipeaters, control text and a time stamp from a fixed
 * clock, followed by the cleaned information field and a closing NUL. Frames come from BuildFrame,
 * so each expected text follows from the arguments of its case. Separate tests cover the cleaning
 * of the information on its own, the choice of time stamp, and the one-letter kind picked per
 * control and direction.
 */
#include "host/monitor_text.h"

#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "support/fakes.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

// Reorders the arguments into BuildFrame's order. The path lists the destination first, then the
// source, then the digipeaters, as the "Fm N0CALL-7 To APRS" case shows.
std::string Frame(const std::string& path, std::uint8_t frameClass, std::uint8_t kind, std::uint8_t pf,
                  std::uint8_t command, const std::string& info = "", std::uint8_t pid = 0xF0,
                  std::uint8_t nr = 0, std::uint8_t ns = 0) {
  return BuildFrame(info, path, pid, nr, ns, frameClass, kind, pf, command);
}

// Sets the H bit of the first digipeater and renews the FCS.
std::string FirstDigiRepeated(std::string frame) {
  // The two FCS octets are removed first, so the new FCS covers the changed byte rather than the
  // old checksum.
  frame.resize(frame.size() - 2);
  // With 7 octets per address, index 20 is the last octet of the third address, which is the first
  // digipeater.
  frame[20] = static_cast<char>(frame[20] | 0x80);
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  // The new FCS is appended low byte first.
  return frame + static_cast<char>(fcs & 0xFF) + static_cast<char>(fcs >> 8);
}

TEST(MonitorTextTest, TextsByteForByte) {
  const FixedClock clock;
  const struct {
    int Channel;
    std::string Frame;
    std::string Text;
  } cases[] = {
      // The four examples of the monitor format.
      {1, FirstDigiRepeated(Frame("APRS,N0CALL-7,WIDE1-1,WIDE2-1", kClassU, kKindUI, 0, 1, "Hello")),
       " 1:Fm N0CALL-7 To APRS Via WIDE1-1*,WIDE2-1 <UI pid=F0 Len=5 >[14:05:09]\rHello\r\r\0"s},
      {2, Frame("N1CALL-1,N0CALL", kClassU, kKindSABM, 1, 1),
       " 2:Fm N0CALL To N1CALL-1 <SABM P>[14:05:09]\r\0"s},
      {2, Frame("N0CALL,N1CALL-1", kClassU, kKindUA, 1, 0),
       " 2:Fm N1CALL-1 To N0CALL <UA F >[14:05:09]\r\0"s},
      {1, Frame("N0CALL,N1CALL", kClassS, kKindRR, 1, 0, "", 0, 3),
       " 1:Fm N1CALL To N0CALL <RR P/F R3 >[14:05:09]\r\0"s},
      // I frames: the P mark only on commands; an empty information field leaves three CRs.
      {1, Frame("B,A", kClassI, kKindI, 1, 1, "", 0xF0, 2, 5),
       " 1:Fm A To B <I P R2 S5 pid=F0 Len=0 >[14:05:09]\r\r\r\0"s},
      {1, Frame("B,A", kClassI, kKindI, 1, 0, "x\r\ny", 0xF0, 7, 1),
       " 1:Fm A To B <I R7 S1 pid=F0 Len=4 >[14:05:09]\rx\ry\r\r\0"s},
      {1, Frame("B,A", kClassI, kKindI, 0, 1, "", 0xCE),
       " 1:Fm A To B <I R0 S0 pid=CE Len=0 >[14:05:09]\r\r\r\0"s},
      // S frames.
      {1, Frame("B,A", kClassS, kKindRNR, 0, 1, "", 0, 4), " 1:Fm A To B <RNR R4 >[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassS, kKindREJ, 1, 1, "", 0, 6), " 1:Fm A To B <REJ P/F R6 >[14:05:09]\r\0"s},
      // U frames: UI never shows a mark; DM and UA show " F " on responses only.
      {1, Frame("B,A", kClassU, kKindUI, 1, 1, "u"), " 1:Fm A To B <UI pid=F0 Len=1 >[14:05:09]\ru\r\r\0"s},
      {1, Frame("B,A", kClassU, kKindDM, 1, 0), " 1:Fm A To B <DM F >[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindDM, 1, 1), " 1:Fm A To B <DM>[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindUA, 1, 1), " 1:Fm A To B <UA>[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindDISC, 1, 1), " 1:Fm A To B <DISC P>[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindDISC, 1, 0), " 1:Fm A To B <DISC>[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindSABM, 0, 1), " 1:Fm A To B <SABM>[14:05:09]\r\0"s},
      {1, Frame("B,A", kClassU, kKindFRMR, 1, 0, "\x02\x03", 0x01),
       " 1:Fm A To B <FRMR pid=01 Len=2 >[14:05:09]\r\r\r\0"s},
      // Any other U control (here TEST) has an empty control text.
      {1, Frame("B,A", kClassU, 0xE3, 1, 1), " 1:Fm A To B <>[14:05:09]\r\0"s},
      // Digipeaters with SSID 0 show no "-0"; "*" follows the SSID of a repeated one.
      {2, FirstDigiRepeated(Frame("ID,N0CALL-0,RELAY-0,WIDE-3", kClassU, kKindUI, 0, 1, "")),
       " 2:Fm N0CALL To ID Via RELAY*,WIDE-3 <UI pid=F0 Len=0 >[14:05:09]\r\r\r\0"s},
      {1, FirstDigiRepeated(Frame("ID,N0CALL,WIDE2-2", kClassU, kKindUI, 0, 1, "")),
       " 1:Fm N0CALL To ID Via WIDE2-2* <UI pid=F0 Len=0 >[14:05:09]\r\r\r\0"s},
      // Too short to decode: empty calls and zero numbers.
      {1, "\x01\x02\x03"s, " 1:Fm  To  <I R0 S0 pid=00 Len=0 >[14:05:09]\r\r\r\0"s},
  };
  // The last argument true selects the stamp 14:05:09; StampIsLocalOrUtc shows false giving
  // 15:05:09 from the same clock.
  for (const auto& c : cases) {
    EXPECT_EQ(AgwMonitorText(c.Channel, c.Frame, clock, true), c.Text) << testing::PrintToString(c.Text);
  }
}

// The middle information byte is below 32 and is dropped from the shown text, while Len still
// counts all 3 raw bytes.
TEST(MonitorTextTest, FrmrShowsItsBytesBelow32Removed) {
  const FixedClock clock;
  const std::string frmr = Frame("B,A", kClassU, kKindFRMR, 1, 0, "\x41\x02\x42", 0x01);
  EXPECT_EQ(AgwMonitorText(1, frmr, clock, true), " 1:Fm A To B <FRMR pid=01 Len=3 >[14:05:09]\rAB\r\r\0"s);
}

TEST(MonitorTextTest, StampIsLocalOrUtc) {
  const FixedClock clock;
  const std::string sabm = Frame("B,A", kClassU, kKindSABM, 1, 1);
  EXPECT_EQ(AgwMonitorText(1, sabm, clock, false), " 1:Fm A To B <SABM P>[15:05:09]\r\0"s);
  EXPECT_EQ(AgwMonitorText(1, sabm, clock, true), " 1:Fm A To B <SABM P>[14:05:09]\r\0"s);
}

// The cases pin these rules: runs of CR shrink to one, a leading CR stays and trailing CRs go.
// Bytes below 32 other than CR and tab are dropped, and bytes from 0x7F up stay. In "a\r\x01\rb"
// the control byte goes and the two CRs then merge, so removal comes before merging.
TEST(MonitorTextTest, CleaningOfTheInformationText) {
  const struct {
    std::string Info;
    std::string Shown;
  } cases[] = {
      {"A\r\r\rB\r\r", "A\rB"}, {"\rA", "\rA"},           {"a\nb", "ab"},
      {"a\tb", "a\tb"},         {"\x80\xFF", "\x80\xFF"}, {"\r", ""},
      {"\r\n\r", ""},           {"a\r\x01\rb", "a\rb"},   {"", ""},
      {"x\x00y"s, "xy"},        {"\x1F\x7F", "\x7F"},
  };
  // The s suffix on "x\x00y"s matters, because without it the string would end at the NUL.
  for (const auto& c : cases) EXPECT_EQ(CleanMonitorInfo(c.Info), c.Shown) << testing::PrintToString(c.Info);
}

// The information is shown decoded as a NODES line, yet Len=7 is the raw count: one leading byte
// plus six letters.
TEST(MonitorTextTest, LenCountsTheRawInformationUnderDecoding) {
  const FixedClock clock;
  const std::string nodes = Frame("NODES,N0CALL", kClassU, kKindUI, 0, 1,
                                  "\xFF"
                                  "ALIAS1",
                                  0xCF);
  EXPECT_EQ(AgwMonitorText(1, nodes, clock, true),
            " 1:Fm N0CALL To NODES <UI pid=CF Len=7 >[14:05:09]\rNODES broadcast from ALIAS1\r\r\0"s);
}

// Received frames map to 'I', 'S' or 'U', or to no kind for controls outside the list. Transmitted
// frames map to 'T' whatever their kind.
TEST(MonitorTextTest, KindsByDirection) {
  const struct {
    std::uint8_t Kind;
    std::optional<char> Received;
  } cases[] = {
      {kKindI, 'I'},    {kKindRR, 'S'},   {kKindRNR, 'S'}, {kKindREJ, 'S'},  {kKindDM, 'S'},
      {kKindSABM, 'S'}, {kKindDISC, 'S'}, {kKindUA, 'S'},  {kKindFRMR, 'S'}, {kKindUI, 'U'},
      {0xE3, {}},       {0xAF, {}},       {0x0D, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgwMonitorKind(c.Kind, kMonitorReceived), c.Received) << int{c.Kind};
    EXPECT_EQ(AgwMonitorKind(c.Kind, kMonitorTransmitted), 'T') << int{c.Kind};
  }
}

}  // namespace
}  // namespace tonegate
