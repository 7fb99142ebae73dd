/*
 * Exercises the AX.25 helpers: the FCS and its octet order, address encoding from comma-separated
 * path text, control octets, building and decoding whole frames, the frame checks, path text and
 * whitening. Addresses appear here in two forms. Address gives the seven octets as sent, with the
 * call characters shifted left one bit. Unshifted gives the same address with every octet shifted
 * back, the form DecodeFrame puts in Path, so an SSID octet of 0xE0 reads 0x70. Expected frames
 * are mostly assembled from Address or EncodeAddress plus WithFcs, so each helper is checked
 * against the others.
 */
#include "ax25/frame_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace tonegate {
namespace {

using namespace std::string_literals;

// 7 address octets as sent: callsign shifted left and space padded, then the SSID octet as given.
std::string Address(const std::string& call, std::uint8_t ssidOctet) {
  std::string octets;
  // Calls longer than six characters are cut and short ones padded with blanks before the shift,
  // so "B" gives 0x84 followed by five 0x40.
  for (std::size_t i = 0; i < 6; ++i) octets += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
  return octets + static_cast<char>(ssidOctet);
}

// The same address as it appears in an UnshiftedAddress.
std::string Unshifted(const std::string& call, std::uint8_t ssidChar) {
  std::string text = call;
  // Pads or cuts to six characters like Address, but with no shift.
  text.resize(6, ' ');
  return text + static_cast<char>(ssidChar);
}

// Reference CRC worked one bit at a time, low bit first. It starts from 0xFFFF and is inverted at
// the end, and the table-driven FrameFcs must agree with it.
std::uint16_t BitwiseFcs(const std::string& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc ^ 0xFFFF;
}

TEST(FrameFcsTest, CheckValueAndOctetOrder) {
  // 0x906E is the value for the nine digits. WithFcs appends it low octet first, so 0x6E then
  // 0x90.
  EXPECT_EQ(FrameFcs("123456789", 9), 0x906E);
  EXPECT_EQ(WithFcs("123456789").substr(9), "\x6E\x90"s);
  // A length of 0, or a length past the end of the string ('12' with 3), gives 0xFFFF. A shorter
  // length uses only that many leading octets.
  EXPECT_EQ(FrameFcs("123456789", 0), 0xFFFF);
  EXPECT_EQ(FrameFcs("12", 3), 0xFFFF);
  EXPECT_EQ(FrameFcs("123456789", 4), FrameFcs("1234", 4));
}

TEST(FrameFcsTest, TableAgreesWithBitwiseCrc) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    // Lengths 1 to 80 of random octets; the fixed seed makes a failure repeat.
    std::string bytes(1 + random() % 80, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    EXPECT_EQ(FrameFcs(bytes, bytes.size()), BitwiseFcs(bytes));
  }
}

TEST(FrameFcsTest, FcsIsGood) {
  const std::string frame = WithFcs("123456789");
  EXPECT_TRUE(FcsIsGood(frame));
  std::string damaged = frame;
  damaged[3] ^= 0x10;
  EXPECT_FALSE(FcsIsGood(damaged));
  // Nine data octets plus only one FCS octet fail the check, as do two lone 0xFF octets and an
  // empty string.
  EXPECT_FALSE(FcsIsGood(frame.substr(0, 10)));
  EXPECT_FALSE(FcsIsGood("\xFF\xFF"s));
  EXPECT_FALSE(FcsIsGood(""));
}

TEST(EncodeAddressTest, Cases) {
  struct Case {
    const char* pathText;
    std::uint8_t command;
    std::string expected;
  };
  // In the SSID octet, 0x80 is the C bit and 0x01 ends the address field. Command 1 marks the
  // destination (0xE0, 0x61), command 0 marks the source (0x60, 0xE1), and 2 marks neither. SSID n
  // adds n << 1, so N0CALL-15 as a command gives 0x60 | 0x1E | 0x80 = 0xFE. A non-numeric or empty
  // SSID counts as 0 and a long call is cut. An empty item ends the path. Fewer than two calls, or
  // an empty first call, give no address.
  const Case cases[] = {
      {"B,A", 1, Address("B", 0xE0) + Address("A", 0x61)},
      {"B,A", 0, Address("B", 0x60) + Address("A", 0xE1)},
      {"B,A", 2, Address("B", 0x60) + Address("A", 0x61)},
      {"N0CALL-15,ab-x,D1-3,D2-", 1,
       Address("N0CALL", 0xFE) + Address("ab", 0x60) + Address("D1", 0x66) + Address("D2", 0x61)},
      {"LONGCALL-1,A-", 0, Address("LONGCA", 0x62) + Address("A", 0xE1)},
      {"B,A,,D1", 0, Address("B", 0x60) + Address("A", 0xE1)},
      {"B", 1, ""},
      {"", 1, ""},
      {",A,B", 1, ""},
      {"-1,A", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeAddress(c.pathText, c.command), c.expected) << c.pathText;
}

TEST(EncodeAddressTest, TakesAtMostTenCalls) {
  // Eleven calls give ten addresses of seven octets; the eleventh is dropped.
  EXPECT_EQ(EncodeAddress("A,B,C,D,E,F,G,H,I,J,K", 0).size(), 70u);
}

TEST(MakeControlTest, Cases) {
  struct Case {
    std::uint8_t nr, ns, frameClass, kind, pf, expected;
  };
  const Case cases[] = {
      {3, 5, kClassI, kKindI, 1, 0x7A},    {7, 7, kClassI, kKindI, 0, 0xEE},
      {2, 0, kClassS, kKindRR, 0, 0x41},   {1, 0, kClassS, kKindREJ, 1, 0x39},
      {0, 0, kClassU, kKindSABM, 1, 0x3F}, {5, 5, kClassU, kKindUA, 0, 0x63},
      {0, 0, kClassU, kKindDM, 1, 0x1F},   {3, 3, 3, kKindUI, 1, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeControl(c.nr, c.ns, c.frameClass, c.kind, c.pf), c.expected)
        << int{c.frameClass} << " " << int{c.kind};
  }
}

TEST(BuildFrameTest, DmResponseWithFinal) {
  // After the path come PID, NR, NS, class, kind, P/F and command. A DM carries neither PID nor
  // text, and command 0 puts the C bit on the source.
  const std::string frame = BuildFrame("ignored", "B,A", 0xF0, 0, 0, kClassU, kKindDM, 1, 0);
  EXPECT_EQ(frame, WithFcs(Address("B", 0x60) + Address("A", 0xE1) + "\x1F"));
  EXPECT_TRUE(FcsIsGood(frame));
}

TEST(BuildFrameTest, BodiesByClassAndKind) {
  const std::string address = EncodeAddress("B,A", 1);
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 2, 5, kClassI, kKindI, 1, 1), WithFcs(address + "\x5A\xF0hi"));
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 0, 0, kClassU, kKindUI, 0, 1), WithFcs(address + "\x03\xF0hi"));
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 0, 0, kClassU, kKindFRMR, 0, 1), WithFcs(address + "\x87\xF0hi"));
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 3, 0, kClassS, kKindRNR, 1, 1), WithFcs(address + "\x75"));
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 0, 0, kClassU, kKindSABM, 1, 1), WithFcs(address + "\x3F"));
  // No address field, or no class: no frame at all, never a bare FCS.
  EXPECT_EQ(BuildFrame("hi", "B", 0xF0, 0, 0, kClassU, kKindUI, 0, 1), "");
  EXPECT_EQ(BuildFrame("hi", ",A", 0xF0, 0, 0, kClassU, kKindUI, 0, 1), "");
  // Class 3, which MakeControl turns into 0, also gives no frame.
  EXPECT_EQ(BuildFrame("hi", "B,A", 0xF0, 0, 0, 3, kKindUI, 0, 1), "");
}

TEST(DecodeFrameTest, ShortStringsDecodeToNothing) {
  // These 16 octets, one short of the 17 the next test decodes, give an all-empty FrameInfo, as
  // does an empty string.
  const std::string frame = Address("B", 0xE0) + Address("A", 0x61) + "\x03\xF0";
  ASSERT_EQ(frame.size(), 16u);
  for (const std::string& input : {frame, std::string()}) {
    const FrameInfo info = DecodeFrame(input);
    EXPECT_EQ(info.Path, "");
    EXPECT_EQ(info.Info, "");
    EXPECT_EQ(info.Command + info.PF + info.Kind + info.Class + info.NS + info.NR + info.Pid, 0);
  }
}

TEST(DecodeFrameTest, SeventeenOctetsReadTheFirstFcsOctetAsPid) {
  // With 17 octets the last two are the FCS, yet the PID is read from the first of them (0xAB) and
  // the text stays empty. 0x13 is UI with P set.
  const FrameInfo info = DecodeFrame(Address("B", 0xE0) + Address("A", 0x61) + "\x13\xAB\xCD");
  EXPECT_EQ(info.Path, Unshifted("B", 0x70) + Unshifted("A", 0x30));
  EXPECT_EQ(info.Command, 1);
  EXPECT_EQ(info.Kind, kKindUI);
  EXPECT_EQ(info.Class, kClassU);
  EXPECT_EQ(info.PF, 1);
  EXPECT_EQ(info.Pid, 0xAB);
  EXPECT_EQ(info.Info, "");
}

TEST(DecodeFrameTest, AddressFieldWithoutExtensionBitEndsAfterSeventyOctets) {
  // No octet has the extension bit 0x01 ('A' << 1 is 0x82), so the address field stops after 70
  // octets and 0x3F is read as control.
  const std::string address(70, static_cast<char>('A' << 1));
  const FrameInfo info = DecodeFrame(address + "\x3F\x12\x34");
  EXPECT_EQ(info.Path, std::string(70, 'A'));
  EXPECT_EQ(info.Kind, kKindSABM);
  EXPECT_EQ(info.PF, 1);

  // Without an extension bit before the end, the control octet is missing and counts as 0.
  const FrameInfo shortInfo = DecodeFrame(std::string(20, static_cast<char>('A' << 1)));
  EXPECT_EQ(shortInfo.Path, std::string(20, 'A'));
  EXPECT_EQ(shortInfo.Class, kClassI);
  EXPECT_EQ(shortInfo.Pid, 0);
  EXPECT_EQ(shortInfo.Info, "");
}

TEST(DecodeFrameTest, ControlOctets) {
  struct Case {
    std::uint8_t control, kind, frameClass, pf, nr, ns;
  };
  // For U frames Kind is the control octet with the P/F bit 0x10 cleared, so an unknown 0xF3
  // reports kind 0xE3 with PF 1. NR comes from the top three bits, so 0xE9 is REJ with NR 7.
  const Case cases[] = {
      {0x3F, kKindSABM, kClassU, 1, 0, 0}, {0x13, kKindUI, kClassU, 1, 0, 0},
      {0x31, kKindRR, kClassS, 1, 1, 0},   {0xA5, kKindRNR, kClassS, 0, 5, 0},
      {0xE9, kKindREJ, kClassS, 0, 7, 0},  {0x7A, kKindI, kClassI, 1, 3, 5},
      {0x0F, kKindDM, kClassU, 0, 0, 0},   {0x53, kKindDISC, kClassU, 1, 0, 0},
      {0x73, kKindUA, kClassU, 1, 0, 0},   {0x97, kKindFRMR, kClassU, 1, 0, 0},
      {0x6F, 0x6F, kClassU, 0, 0, 0},      {0xF3, 0xE3, kClassU, 1, 0, 0},
  };
  const std::string address = Address("B", 0xE0) + Address("A", 0x61);
  for (const Case& c : cases) {
    // Every frame carries PID 0xCC and text 'xyz'. Only kinds with information report them, and
    // the FCS stays out of Info.
    const FrameInfo info = DecodeFrame(WithFcs(address + static_cast<char>(c.control) + "\xCCxyz"));
    EXPECT_EQ(info.Kind, c.kind) << int{c.control};
    EXPECT_EQ(info.Class, c.frameClass) << int{c.control};
    EXPECT_EQ(info.PF, c.pf) << int{c.control};
    EXPECT_EQ(info.NR, c.nr) << int{c.control};
    EXPECT_EQ(info.NS, c.ns) << int{c.control};
    const bool carriesInfo = c.kind == kKindI || c.kind == kKindUI || c.kind == kKindFRMR;
    EXPECT_EQ(info.Pid, carriesInfo ? 0xCC : 0) << int{c.control};
    EXPECT_EQ(info.Info, carriesInfo ? "xyz" : "") << int{c.control};
  }
}

TEST(DecodeFrameTest, OnlyDestinationCBitAloneMakesACommand) {
  struct Case {
    std::uint8_t destination, source, command;
  };
  // SSID octets given as destination and source. Only 0xE0 with 0x61 (destination C set, source C
  // clear) is a command; both set, both clear, or source only all read as 0.
  const Case cases[] = {{0xE0, 0x61, 1}, {0xE0, 0xE1, 0}, {0x60, 0x61, 0}, {0x60, 0xE1, 0}};
  for (const Case& c : cases) {
    const FrameInfo info =
        DecodeFrame(WithFcs(Address("B", c.destination) + Address("A", c.source) + "\x3F"));
    EXPECT_EQ(info.Command, c.command) << int{c.destination} << " " << int{c.source};
  }
}

TEST(DecodeFrameTest, RoundTripThroughBuildFrame) {
  const std::string frame =
      BuildFrame("payload", "N0DST-2,N0SRC-7,DIGI-1", 0xF0, 6, 3, kClassI, kKindI, 0, 1);
  const FrameInfo info = DecodeFrame(frame);
  // AddressToPath pads each call to six characters before the dash and SSID.
  EXPECT_EQ(AddressToPath(info.Path), "N0DST -2,N0SRC -7,DIGI  -1");
  // The last BuildFrame argument, 1, made it a command.
  EXPECT_EQ(info.Command, 1);
  EXPECT_EQ(info.NR, 6);
  EXPECT_EQ(info.NS, 3);
  EXPECT_EQ(info.Pid, 0xF0);
  EXPECT_EQ(info.Info, "payload");
}

TEST(IsAX25FrameTest, Cases) {
  const std::string good = Unshifted("B", 0x70) + Unshifted("A", 0x30);
  struct Case {
    std::string path;
    std::uint8_t pid;
    bool expected;
  };
  // The path must be whole groups of seven characters, so 16 fails. PIDs 0xF0, 0x00, 0xCF and 0xCC
  // pass and 0x01 fails, even with no path. Inside a call 0x1F and 0x80 fail while 0x7F passes.
  const Case cases[] = {
      {good, 0xF0, true},
      {good, 0x00, true},
      {good, 0xCF, true},
      {good, 0x01, false},
      {"", 0xCC, true},
      {"", 0x01, false},
      {good + "D1", 0xF0, false},
      {Unshifted("B\x1F", 0x70) + Unshifted("A", 0x30), 0xF0, false},
      {Unshifted("B", 0x70) + Unshifted("A\x7F", 0x30), 0xF0, true},
      {Unshifted("B", 0x70) + Unshifted("A\x80", 0x30), 0xF0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAX25Frame(c.path, c.pid), c.expected) << c.path << int{c.pid};
}

// IsSaneAX25Frame, and HasSaneAddresses, which looks at the addresses only and lets blanks stand
// anywhere in a call.
TEST(IsSaneAX25FrameTest, Cases) {
  const std::string to = Address("APRS", 0x60);
  const std::string from = Address("N0CALL", 0x61);  // the last address
  const std::string fromFirst = Address("N0CALL", 0x60);
  struct Case {
    std::string body;  // without FCS
    bool sane;
    bool saneAddresses;
    const char* what;
  };
  // fromFirst lacks the extension bit 0x01. That is fine when a digipeater follows, since WIDE1
  // with 0x63 ends the field, but not when the control octet comes next.
  const Case cases[] = {
      {to + from + "\x03\xF0" + "!4903.50N/07201.75W-hello\r\n", true, true, "UI with text"},
      {to + from + "\x03\xF0" + "`c8Fl\x1c>/]\"3u}", true, true, "Mic-E bytes 1C..1F"},
      {to + from + "\x03\xF0" + "bell\x07", false, true, "a control character"},
      {to + from + "\x03\xCC" + "\x45\x00\x07"s, true, true, "other PIDs carry any bytes"},
      {to + from + "\x03\x01" + "data", false, true, "unknown PID"},
      {to + fromFirst + Address("WIDE1", 0x63) + "\x03\xF0" + "via", true, true, "a digipeater"},
      {to + fromFirst + "\x03\xF0" + "x", false, false, "no extension bit where the control is"},
      {Address("AP RS", 0x60) + from + "\x03\xF0" + "x", false, true, "a blank inside a call"},
      {Address("aprs", 0x60) + from + "\x03\xF0" + "x", false, false, "lower case"},
      {Address("N9\"EN", 0x60) + from + "\x03\xF0" + "x", false, false, "a quote in a call"},
      {Address("", 0x60) + from + "\x03\xF0" + "x", false, false, "an empty call"},
      {to + from + "\x3F", true, true, "SABM"},
      {to + from + "\x2F" + "x", false, true, "SABM with information"},
      {to + from + "\x41", true, true, "RR"},
      {to + from + "\x41" + "x", false, true, "RR with information"},
      {to + from + "\x10\xF0" + "any \x01 bytes", true, true, "an I frame"},
      {to + from + "\xFF", false, true, "an unknown U frame"},
      {to + from + "\x87\x11\x22\x33", true, true, "FRMR"},
      {to + "\x03\xF0", false, false, "one address"},
  };
  for (const Case& c : cases) {
    // Both checks take the frame with its FCS. HasSaneAddresses stays true for bad control octets,
    // information where none belongs, unknown PIDs and blanks inside a call.
    EXPECT_EQ(IsSaneAX25Frame(WithFcs(c.body)), c.sane) << c.what;
    EXPECT_EQ(HasSaneAddresses(WithFcs(c.body)), c.saneAddresses) << c.what;
  }
}

TEST(AllDigisRepeatedTest, Cases) {
  const std::string twoCalls = Unshifted("B", 0x30) + Unshifted("A", 0x30);
  // In the unshifted form, 0x40 of the SSID character is the repeated bit (0x30 clear, 0x70 set).
  // With no digipeaters, or an empty path, the answer is true.
  EXPECT_TRUE(AllDigisRepeated(twoCalls));
  EXPECT_TRUE(AllDigisRepeated(""));
  EXPECT_TRUE(AllDigisRepeated(twoCalls + Unshifted("D1", 0x70)));
  EXPECT_FALSE(AllDigisRepeated(twoCalls + Unshifted("D1", 0x30)));
  // A digipeater group cut off at 20 characters does not count as repeated.
  EXPECT_FALSE(AllDigisRepeated((twoCalls + Unshifted("D1", 0x70)).substr(0, 20)));
  // D2 marked (0x71) is enough even though D1 is not.
  EXPECT_TRUE(AllDigisRepeated(twoCalls + Unshifted("D1", 0x30) + Unshifted("D2", 0x71)));
}

TEST(PathTextTest, AddressToPathAndReplyPath) {
  // From A-1 to B-2 via D1-3 (repeated) and D2-4, with the C bits of a command.
  const std::string path =
      Unshifted("B", 0x72) + Unshifted("A", 0x31) + Unshifted("D1", 0x73) + Unshifted("D2", 0x34);
  // The SSID is the low four bits of the SSID character, so 0x72 gives 2. ReplyPath swaps
  // destination and source and reverses the digipeaters.
  EXPECT_EQ(AddressToPath(path), "B     -2,A     -1,D1    -3,D2    -4");
  EXPECT_EQ(ReplyPath(path), "A     -1,B     -2,D2    -4,D1    -3");
  EXPECT_EQ(ReplyPath(path.substr(0, 14)), "A     -1,B     -2");
  EXPECT_EQ(AddressToPath(""), "");
  // A trailing group without its SSID character counts as SSID 0.
  EXPECT_EQ(AddressToPath(path.substr(0, 10)), "B     -2,A  -0");
}

TEST(PathTextTest, MonitorAddresses) {
  const std::string path =
      Unshifted("B", 0x72) + Unshifted("A", 0x30) + Unshifted("D1", 0x73) + Unshifted("D2", 0x30);
  // The monitor form trims blanks, leaves out a zero SSID and marks a repeated digipeater (0x73)
  // with '*'.
  const MonitorAddressTexts texts = MonitorAddresses(path);
  EXPECT_EQ(texts.To, "B-2");
  EXPECT_EQ(texts.From, "A");
  EXPECT_EQ(texts.Via, "D1-3*,D2");

  const MonitorAddressTexts direct = MonitorAddresses(path.substr(0, 14));
  EXPECT_EQ(direct.To, "B-2");
  EXPECT_EQ(direct.From, "A");
  EXPECT_EQ(direct.Via, "");
}

TEST(PathTextTest, NormalizeCall) {
  // Blanks around the call and the dash are dropped, a missing SSID becomes 0, and anything after
  // a second dash is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"  N0CALL ", "N0CALL-0"}, {"N0CALL-7", "N0CALL-7"},   {" N0CALL - 7 ", "N0CALL-7"},
      {"N0CALL-", "N0CALL-0"},   {"N0CALL-7-9", "N0CALL-7"}, {"", "-0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeCall(text), expected) << text;
}

TEST(PathTextTest, FrameDestCall) {
  // 0x7A has low bits 10. A six-character group without its SSID character reads as SSID 0, and an
  // empty path as '-0'.
  EXPECT_EQ(FrameDestCall(Unshifted("B", 0x7A) + Unshifted("A", 0x30)), "B-10");
  EXPECT_EQ(FrameDestCall(Unshifted("N0CALL", 0x30)), "N0CALL-0");
  EXPECT_EQ(FrameDestCall("AB    "), "AB-0");
  EXPECT_EQ(FrameDestCall(""), "-0");
}

TEST(PathTextTest, SplitText) {
  using Items = std::vector<std::string>;
  // The third argument caps the number of items. Empty items between and after separators are
  // kept, an empty text is one empty item, and a cap of 0 gives none.
  EXPECT_EQ(SplitText("a,b,c", ',', 10), (Items{"a", "b", "c"}));
  EXPECT_EQ(SplitText("a,b,c", ',', 2), (Items{"a", "b"}));
  EXPECT_EQ(SplitText("a,,b,", ',', 10), (Items{"a", "", "b", ""}));
  EXPECT_EQ(SplitText("", ',', 10), (Items{""}));
  EXPECT_EQ(SplitText("a-b", '-', 0), Items{});
}

TEST(PathTextTest, CountReverseAndFirstTwo) {
  // Empty items are skipped and at most eight are counted or reversed, so from nine or ten items
  // the ones past the eighth are dropped.
  EXPECT_EQ(CountPathItems("A,B,,C"), 3u);
  EXPECT_EQ(CountPathItems(""), 0u);
  EXPECT_EQ(CountPathItems("1,2,3,4,5,6,7,8,9,10"), 8u);
  EXPECT_EQ(ReversePath("A,B,,C"), "C,B,A");
  EXPECT_EQ(ReversePath("1,2,3,4,5,6,7,8,9"), "8,7,6,5,4,3,2,1");
  EXPECT_EQ(FirstTwoCalls("A-1,B-2,C"), std::make_pair(std::string("A-1"), std::string("B-2")));
  // With only one call, the second is empty.
  EXPECT_EQ(FirstTwoCalls("A-1"), std::make_pair(std::string("A-1"), std::string()));
}

// Bits of each octet, low bit first, matching the order the whitening key runs in.
std::vector<int> Bits(const std::string& bytes) {
  std::vector<int> bits;
  for (char c : bytes) {
    for (int bit = 0; bit < 8; ++bit) bits.push_back((static_cast<std::uint8_t>(c) >> bit) & 1);
  }
  return bits;
}

TEST(WhitenTest, KeyIsPn9AndWhiteningTwiceRestores) {
  const std::vector<int> x = Bits(Whiten(std::string(64, '\0')));
  ASSERT_EQ(x.size(), 512u);
  // Whitening zeros exposes the key stream. Each bit equals the bits five and nine places back
  // XORed together.
  for (std::size_t k = 0; k + 9 < x.size(); ++k) EXPECT_EQ(x[k + 9], x[k + 4] ^ x[k]) << k;

  std::mt19937 random(3);
  std::string data(300, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string whitened = Whiten(data);
  EXPECT_NE(whitened, data);
  // The key does not depend on the data, so whitening twice restores the input; an empty string
  // stays empty.
  EXPECT_EQ(Whiten(whitened), data);
  EXPECT_EQ(Whiten(""), "");
}

}  // namespace
}  // namespace tonegate
