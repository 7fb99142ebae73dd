/*
 * Checks the decoders that turn AX.25 payloads into monitor text: NET/ROM node lists, INP3 routing
 * records and transport headers, IPv4 with its ICMP, TCP and UDP headers, and ARP, plus the hex
 * and UTC time helpers. Test payloads are built octet by octet, with Shifted giving the on-air
 * form of a callsign. NetRomText, IpText and ArpText return their input unchanged when it is too
 * short or of a kind they do not decode. TcpText, UdpText and IcmpText instead remove their header
 * from the string they are given, and return empty text when it is too short.
 */
#include "ax25/monitor_decoders.h"

#include <gtest/gtest.h>

#include "support/fixed_clock.h"

#include "ax25/frame_codec.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

// A 7-octet AX.25 address as sent (callsign and SSID shifted left).
std::string Shifted(const std::string& call, int ssid) {
  std::string octets;
  // Pads the call with blanks to six characters, ignores anything past the sixth, and shifts each
  // character left one bit.
  for (std::size_t i = 0; i < 6; ++i) octets += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
  // The seventh octet is 0x30 plus the SSID, shifted the same way: SSID 15 gives 0x3F << 1 = 0x7E.
  return octets + static_cast<char>((0x30 + ssid) << 1);
}

// Each value is cast to one char, so values over 127 keep their low eight bits, as 0xC8 and 0xFF
// need.
std::string Octets(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// After the 0xFF signature and the six-character sending alias, each entry is 21 octets:
// destination call, six-character alias, neighbour call and one quality octet, so 0xC8 prints as
// Q=200. The 20 trailing octets cannot fill a whole entry and add no line.
TEST(NetRomTextTest, NodesBroadcastDropsPartialEntry) {
  const std::string info = "\xFF"s + "MYNODE" + Shifted("N0AAA", 1) + "ALIASA" + Shifted("N0BBB", 0) +
                           "\xC8" + Shifted("N0CCC", 0) + "BBB   " + Shifted("N0DDD", 15) + "\x05" +
                           std::string(20, 'x');
  EXPECT_EQ(NetRomText(info, kKindUI),
            "NODES broadcast from MYNODE\r\n"
            "  ALIASA:N0AAA-1 via N0BBB Q=200\r\n"
            "  BBB   :N0CCC via N0DDD-15 Q=5\r\n");
}

TEST(NetRomTextTest, Inp3AliasOnlyFromTheFirstOption) {
  const std::string info = "\xFF"s + Shifted("N0AAA", 2) + Octets({3, 1, 2}) + Octets({7, 0}) + "ALIAS" +
                           Octets({0}) + Shifted("N0BBB", 0) + Octets({1, 0, 10}) + Octets({3, 1, 9}) +
                           Octets({4, 0}) + "XY" + Octets({0}) + Shifted("N0CCC", 0) + Octets({2, 0, 0, 0});
  EXPECT_EQ(NetRomText(info, kKindI),
            "[INP3 RIF]\r\n"
            "ALIAS:N0AAA-2 hops=3 rtt=258\r\n"
            "N0BBB hops=1 rtt=10\r\n"
            "N0CCC hops=2 rtt=0\r\n");
}

// Origin and destination calls, ttl 7, the circuit octets printed as cct=1A0B, two octets printed
// as S3 R4 (or as my cct=0304 in a connect acknowledge) and the opcode, 20 octets in all.
std::string NetRomHeader(int opcode) {
  return Shifted("N0AAA", 1) + Shifted("N0BBB", 0) + Octets({7, 0x1A, 0x0B, 3, 4, opcode});
}

TEST(NetRomTextTest, TransportOperations) {
  const std::string head = "  [NETROM] N0AAA-1 to N0BBB ttl=7 cct=1A0B";
  const std::string connect = Octets({4}) + Shifted("N0USR", 0) + Shifted("N0NOD", 3);
  struct Case {
    std::string info;
    std::string expected;
  };
  // The low bits of the opcode choose the operation and the high bits only add flags: 0x83 is
  // still a disconnect request and 0xC5 still information, while on an information acknowledge
  // 0x80 shows as C and 0x40 as N. A connect request lists window and calls only when all 15 of
  // its octets are there, and adds t/o only when one more octet follows. A connect acknowledge
  // without its window octet drops w=.
  const Case cases[] = {
      {NetRomHeader(0) + "pe", head + " <PE S3 R4>\r\npe"},
      {NetRomHeader(1) + connect + Octets({60}), head + " <CON REQ> w=4 N0USR at N0NOD-3 t/o 60"},
      {NetRomHeader(1) + connect, head + " <CON REQ> w=4 N0USR at N0NOD-3"},
      {NetRomHeader(1) + connect.substr(0, 14), head + " <CON REQ>"},
      {NetRomHeader(2) + Octets({5}), head + " <CON ACK> w=5 my cct=0304"},
      {NetRomHeader(2), head + " <CON ACK> my cct=0304"},
      {NetRomHeader(0x83) + "x", head + " <DISC REQ>"},
      {NetRomHeader(4), head + " <DISQ ACK>"},
      {NetRomHeader(5) + "hello", head + " <INFO S3 R4>:\r\nhello"},
      {NetRomHeader(0xC5) + "hello", head + " <INFO S3 R4>:\r\nhello"},
      {NetRomHeader(0xC6), head + " <INFO ACK R4> C N"},
      {NetRomHeader(0x46), head + " <INFO ACK R4> N"},
      {NetRomHeader(6), head + " <INFO ACK R4>"},
      {NetRomHeader(7) + "rst", head + " <RST S3 R4>\r\nrst"},
  };
  for (const Case& c : cases) EXPECT_EQ(NetRomText(c.info, kKindI), c.expected);
}

TEST(NetRomTextTest, UnchangedInfo) {
  struct Case {
    std::string info;
    std::uint8_t kind;
  };
  // One octet short of the 20-octet header leaves the text as it is for both kinds, and a 0xFF
  // list in a DM frame is not decoded at all.
  const Case cases[] = {
      {"", kKindUI},
      {NetRomHeader(5).substr(0, 19), kKindI},
      {NetRomHeader(5).substr(0, 19), kKindUI},
      {"\xFF"s + "MYNOD", kKindUI},              // NODES needs more than 5 octets after 0xFF
      {"\xFF"s + std::string(10, 'x'), kKindI},  // INP3 needs more than 10
      {"\xFF"s + std::string(30, 'x'), kKindDM},
  };
  // Streaming the size names the failing case, as several infos do not print readably.
  for (const Case& c : cases) EXPECT_EQ(NetRomText(c.info, c.kind), c.info) << c.info.size();
}

std::string IpHeader(int length, int offsetField, int protocol) {
  return Octets({0x45,
                 0,
                 length >> 8,
                 length & 0xFF,
                 0x12,
                 0x34,
                 offsetField >> 8,
                 offsetField & 0xFF,
                 64,
                 protocol,
                 0,
                 0,
                 44,
                 1,
                 2,
                 3,
                 44,
                 4,
                 5,
                 6});
}

TEST(IpTextTest, Datagrams) {
  // Only 16 octets; each case appends four zero octets to reach the 20 that data offset 0x50
  // declares. Flags 0x02 print as SYN, 0x18 as ACK PSH.
  const std::string tcpSyn = Octets({4, 0, 0, 23, 1, 2, 3, 4, 10, 11, 12, 13, 0x50, 0x02, 0x10, 0});
  const std::string tcpAck = Octets({4, 0, 0, 23, 1, 2, 3, 4, 10, 11, 12, 13, 0x50, 0x18, 0x10, 0});
  const std::string ip = "  [IP] Fm 44.1.2.3 To 44.4.5.6";
  struct Case {
    std::string info;
    std::string expected;
  };
  // An offset field of 1 prints offset=8, as it counts 8-octet units, and 0x2001 shows the flag
  // bit does not change it; such fragments stay undecoded. UDP data=4 comes from its length field,
  // 12 - 8, while three octets after the IP header are too few for UDP and print raw, as does
  // unknown protocol 99. Without the ACK flag no ack= is printed, and data=0 is left out.
  const Case cases[] = {
      {IpHeader(28, 1, 17) + "ABCDEFGH", ip + " prot=UDP ttl=64 len=28 offset=8\r\nABCDEFGH"},
      {IpHeader(28, 0x2001, 6) + "ABCDEFGH", ip + " prot=TCP ttl=64 len=28 offset=8\r\nABCDEFGH"},
      {IpHeader(28, 0, 1) + Octets({8, 0, 0, 0}) + "ping",
       ip + " prot=ICMP ttl=64 len=28\r\n  [ICMP] Type=8 Code=0\r\nping"},
      {IpHeader(40, 0, 6) + tcpSyn + Octets({0, 0, 0, 0}),
       ip + " prot=TCP ttl=64 len=40\r\n  [TCP] src_port:1024 dest_port:23 seq=01020304 wnd=4096 SYN \r\n"},
      {IpHeader(42, 0, 6) + tcpAck + Octets({0, 0, 0, 0}) + "xy",
       ip + " prot=TCP ttl=64 len=42\r\n  [TCP] src_port:1024 dest_port:23 seq=01020304 ack=0A0B0C0D wnd=4096"
            " data=2 ACK PSH \r\nxy"},
      {IpHeader(28, 0, 17) + Octets({0, 53, 4, 5, 0, 8, 0, 0}),
       ip + " prot=UDP ttl=64 len=28\r\n  [UDP] src_port:53 dest_port:1029 len=8\r\n"},
      {IpHeader(32, 0, 17) + Octets({0, 53, 4, 5, 0, 12, 0, 0}) + "data",
       ip + " prot=UDP ttl=64 len=32\r\n  [UDP] src_port:53 dest_port:1029 len=12 data=4\r\ndata"},
      {IpHeader(23, 0, 17) + "abc", ip + " prot=UDP ttl=64 len=23\r\nabc"},
      {IpHeader(24, 0, 99) + "raw!", ip + " prot=Type99 ttl=64 len=24\r\nraw!"},
      {IpHeader(20, 0, 1).substr(0, 19), IpHeader(20, 0, 1).substr(0, 19)},
  };
  for (const Case& c : cases) EXPECT_EQ(IpText(c.info), c.expected);
}

// The text before CR LF always ends in a blank, with or without flags. TcpText strips the 20
// header octets from its argument, leaving only the data, and data=4 counts what remains; 0x3F
// sets all six flags, and ACK among them brings in ack=.
TEST(IpTextTest, TcpFlagTextAlwaysStartsWithABlank) {
  std::string segment = Octets({0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x00, 0, 1, 0, 0, 0, 0}) + "rest";
  EXPECT_EQ(TcpText(segment), "  [TCP] src_port:1 dest_port:2 seq=00000000 wnd=1 data=4 \r\n");
  EXPECT_EQ(segment, "rest");

  std::string allFlags = Octets({0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x3F, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(TcpText(allFlags),
            "  [TCP] src_port:1 dest_port:2 seq=00000000 ack=00000000 wnd=1 URG ACK PSH RST SYN FIN \r\n");
  EXPECT_EQ(allFlags, "");
}

// Inputs shorter than the header each decoder reads (4, 20 and 8 octets) give empty text and leave
// the string unchanged.
TEST(IpTextTest, ShortTransportHeadersLeaveDataAlone) {
  std::string icmp = "abc";
  std::string tcp(19, 'x');
  std::string udp(7, 'x');
  EXPECT_EQ(IcmpText(icmp), "");
  EXPECT_EQ(TcpText(tcp), "");
  EXPECT_EQ(UdpText(udp), "");
  EXPECT_EQ(icmp, "abc");
  EXPECT_EQ(tcp.size(), 19u);
  EXPECT_EQ(udp.size(), 7u);
}

TEST(ArpTextTest, Packets) {
  const std::string ax25Reply = Octets({0, 3, 8, 0, 7, 4, 0, 2}) + Shifted("N0AAA", 1) +
                                Octets({44, 1, 2, 3}) + Shifted("N0BBB", 0) + Octets({44, 4, 5, 6});
  const std::string etherRequest = Octets({0,  1, 8, 0, 6, 4, 0, 1, 0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC,
                                           10, 0, 0, 1, 0, 0, 0, 0, 0,    0,    10,   0,    0,    2});
  struct Case {
    std::string info;
    std::string expected;
  };
  // Hardware type 3 with 7-octet addresses prints callsigns, type 1 with 6-octet addresses prints
  // colon-separated hex. Operations 1 to 4 have names and any other prints its number, 0x0109 as
  // op=265. Missing or partial addresses print what is there, but one octet short of the eight
  // fixed octets returns the input unchanged.
  const Case cases[] = {
      {ax25Reply, "  [ARP] ARP Response from N0AAA-1 44.1.2.3 to N0BBB 44.4.5.6 "},
      {etherRequest, "  [ARP] ARP Request from 00:11:22:AA:BB:CC 10.0.0.1 to 00:00:00:00:00:00 10.0.0.2 "},
      {Octets({0, 3, 8, 0, 7, 4, 0, 3}), "  [ARP] RARP Request from to "},
      {Octets({0, 3, 8, 0, 7, 4, 0, 4}) + Shifted("N0AAA", 0) + Octets({44, 1}),
       "  [ARP] RARP Response from N0AAA 44.1 to "},
      {Octets({0, 3, 8, 0, 7, 4, 1, 9}), "  [ARP] ARP op=265 from to "},
      {Octets({0, 3, 8, 0, 7, 4, 0}), Octets({0, 3, 8, 0, 7, 4, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(ArpText(c.info), c.expected);
}

// NetRomCall drops blanks and needs all seven octets. ArpHwText prints an AX.25 address
// upper-cased with its SSID, and in the expected text the characters from the '-' onward are gone.
// An all-blank call or empty input gives empty text, and a single octet prints as hex. Non-empty
// ARP pieces end in a blank so they can be joined.
TEST(ArpTextTest, AddressPieces) {
  EXPECT_EQ(NetRomCall(Shifted(" N0AAA", 0)), "N0AAA");
  EXPECT_EQ(NetRomCall(Shifted("N0AAA", 9).substr(0, 6)), "");
  EXPECT_EQ(ArpHwText(Shifted("N0a-A", 5)), "N0A-5 ");
  EXPECT_EQ(ArpHwText(Shifted("", 0)), "");
  EXPECT_EQ(ArpHwText(""), "");
  EXPECT_EQ(ArpHwText(Octets({0xAB})), "AB ");
  EXPECT_EQ(ArpProtoText(Octets({192, 168, 0, 1})), "192.168.0.1 ");
  EXPECT_EQ(ArpProtoText(""), "");
}

// Always two upper-case digits, zero-padded.
TEST(MonitorTextTest, HexByte) {
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(0xC5), "C5");
  EXPECT_EQ(HexByte(0xFF), "FF");
}

TEST(MonitorTextTest, UtcTimeTextIgnoresTheLocalOffset) {
  // 2026-12-16 23:30:05.250 UTC; local time is already the next day.
  EXPECT_EQ(UtcTimeText(FixedClock(1'797'463'805'250, 3600)), "23:30:05");
  // The offset only moves local time: 3600 and -7200 leave the UTC time of day untouched.
  EXPECT_EQ(UtcTimeText(FixedClock(1'797'400'801'000, -7200)), "06:00:01");
}

}  // namespace
}  // namespace tonegate
