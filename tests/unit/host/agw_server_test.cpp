/*
 * Drives the AGW host server through a fake transport and checks what it writes back to clients
 * and which frames it queues for the radio channels. Client requests are built byte by byte with
 * junk in every reserved header byte, so each test also shows that the server reads only the port,
 * kind, PID, call fields, low length bytes and data. Expected frames come from the AX.25 codec,
 * with the FCS recomputed after any digipeater is marked. Each fixture test starts with client 5
 * connected, and cases within a test clear the channel queues and set the configuration switches
 * they depend on.
 */
#include "host/agw_server.h"

#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "host/agw_frame.h"
#include "host/monitor_text.h"
#include "link/link_layer.h"
#include "support/host_fixture.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

// Pads a call with NULs to the 10-byte AGW call field, or cuts it to 10 bytes when it is longer.
std::string Field(const std::string& call) {
  std::string field = call;
  field.resize(10, '\0');
  return field;
}

// A frame as a client writes it; the length field's upper bytes can carry junk.
std::string ClientFrame(std::uint8_t port, char kind, const std::string& from = "",
                        const std::string& to = "", const std::string& data = "", std::uint8_t pid = 0,
                        const std::string& upperLength = "\0\0"s) {
  // Port sits at byte 0, kind at 4, PID at 6, source at 8 and destination at 18. Bytes 1–3, 5, 7
  // and 32–35 get junk, so a server that read them would fail these tests.
  std::string frame = std::string(1, static_cast<char>(port)) + "\x11\x22\x33"s + kind + "\x44"s +
                      static_cast<char>(pid) + "\x55"s + Field(from) + Field(to);
  // Only the low 16 bits of the length are taken from the data size, low byte first, and
  // upperLength supplies the upper two bytes. For example, 300 bytes of data gives 0x2C 0x01.
  frame += static_cast<char>(data.size() & 0xFF);
  frame += static_cast<char>(data.size() >> 8);
  frame += upperLength + "\x66\x77\x88\x99"s + data;
  return frame;
}

std::string WithFcs(std::string body) {
  // The FCS is appended low byte first, the form in which queued frames carry it.
  const std::uint16_t fcs = FrameFcs(body, body.size());
  body += static_cast<char>(fcs & 0xFF);
  body += static_cast<char>(fcs >> 8);
  return body;
}

// A UI frame whose first `repeated` digipeaters have repeated it.
std::string Ui(const std::string& path, const std::string& info, std::uint8_t pid = 0xF0,
               std::size_t repeated = 0) {
  std::string body = BuildFrame(info, path, pid, 0, 0, kClassU, kKindUI, 0, 1);
  // BuildFrame's result ends in an FCS. It is dropped here because marking digipeaters changes
  // address bytes, and WithFcs then computes a new FCS over the final bytes.
  body.resize(body.size() - 2);
  for (std::size_t digipeater = 0; digipeater < repeated; ++digipeater) MarkRepeated(body, digipeater);
  return WithFcs(body);
}

// Two empty call fields, as replies carry when they name no station.
const std::string kNoCalls(20, '\0');

class AgwServerTest : public testing::Test, protected HostFixture {
 protected:
  // The server and the link layer each take the shared fixture objects and each other. The server
  // must be the transport's event target before any connection is made.
  AgwServerTest() : server_(Config, transport_, link_, Gate, Roster, Clock), link_(Config, Clock, server_, {}) {
    transport_.SetEvents(&server_);
    // Client 5 is known to the server in every test. Bytes from a connection that never connected
    // get no answer.
    transport_.Connect(5);
  }

  FakeTransport transport_;
  AgwServer server_;
  LinkLayer link_;
};

TEST(AgwFrameTest, HeaderLayout) {
  // SSID 0 is left out of the written call. The length 300 appears as 0x2C 0x01 in the low bytes
  // of the little-endian length field.
  EXPECT_EQ(AgwHeader(1, 'X', 0xF0, "N0CALL-0", "N1CALL-7", 300),
            "\x01\0\0\0X\0\xF0\0N0CALL\0\0\0\0N1CALL-7\0\0\x2C\x01\0\0\0\0\0\0"s);
  EXPECT_EQ(AgwFrame(0, 'D', 0, "", "", "abc"), "\0\0\0\0D\0\0\0"s + kNoCalls + "\x03\0\0\0\0\0\0\0abc"s);
}

TEST(AgwFrameTest, CallFields) {
  const struct {
    std::string Call;
    std::string Written;
  } written[] = {
      {"N0CALL-0", "N0CALL\0\0\0\0"s}, {"N0CALL-7", "N0CALL-7\0\0"s}, {"LONGCALL-11", "LONGCALL-1"s},
      {"-0", std::string(10, '\0')},   {"", std::string(10, '\0')},   {"N0CALL-10", "N0CALL-10\0"s},
  };
  // SSID 0 is dropped, a call longer than 10 characters is cut, and an empty call or a bare "-0"
  // gives an all-NUL field.
  for (const auto& c : written) EXPECT_EQ(AgwCallField(c.Call), c.Written) << c.Call;

  const struct {
    std::string Field;
    std::string Call;
  } read[] = {
      {"N0CALL\0\0\0\0"s, "N0CALL-0"},
      {"n0call-5\0\0"s, "n0call-5"},
      {"N0\x01"
       "CALL\0XY-3"s,
       "N0CALL-0"},
      {"ABCDEFGHIJ"s, "ABCDEFGHIJ-0"},
      {std::string(10, '\0'), "-0"},
      {" N0CALL - 3"s, "N0CALL-3"},
  };
  // Reading stops at the first NUL, skips control bytes and spaces, keeps lower case, and adds -0
  // when no SSID is present. Ten bytes without any NUL are read in full.
  for (const auto& c : read) EXPECT_EQ(AgwReadCall(c.Field), c.Call) << testing::PrintToString(c.Field);

  const struct {
    std::string Field;
    std::string Call;
    bool Repeated;
  } digipeaters[] = {
      {"WIDE1-1*\0\0"s, "WIDE1-1", true},   {"RELAY*\0\0\0\0"s, "RELAY-0", true},
      {"WIDE2-2\0\0\0"s, "WIDE2-2", false}, {"\0WIDE\0\0\0\0\0"s, "", false},
      {"*\0\0\0\0\0\0\0\0\0"s, "", false},
  };
  // A trailing star marks the digipeater as repeated and is stripped. A field that starts with
  // NUL, or holds only a star, gives an empty call that is not repeated.
  for (const auto& d : digipeaters) {
    const AgwDigipeater digipeater = AgwDigipeaterField(d.Field);
    EXPECT_EQ(digipeater.Call, d.Call) << testing::PrintToString(d.Field);
    EXPECT_EQ(digipeater.Repeated, d.Repeated) << testing::PrintToString(d.Field);
  }
}

TEST_F(AgwServerTest, InformationalReplies) {
  // The version reply carries 8 data bytes, and its port byte is 0 whatever the request named.
  const std::string version =
      "\0\0\0\0R\0\0\0"s + kNoCalls + "\x08\0\0\0\0\0\0\0"s + "\xD5\x07\0\0\x7F\0\0\0"s;
  const std::string ports1 = "1;Port1 with SoundCard Ch: A;"s + std::string(21, '\0');
  const std::string ports2 =
      "2;Port1 with SoundCard Ch: A;Port2 with SoundCard Ch: B;"s + std::string(21, '\0');
  // The length byte of each ports reply must match these sizes: 0x32 is 50 and 0x4D is 77.
  ASSERT_EQ(ports1.size(), 50u);
  ASSERT_EQ(ports2.size(), 77u);
  const std::string caps = "\x0C\0\0\0\0\0\0\0"s + "\x00\xFF\x19\x04\x80\x0F\x06\x00\x01\x00\x00\x00"s;

  transport_.Receive(5, ClientFrame(0, 'R'));
  EXPECT_EQ(transport_.Take(5), version);
  // The port, calls and data of an 'R' request are ignored, so the reply is identical.
  transport_.Receive(5, ClientFrame(255, 'R', "N0CALL", "", "ignored"));
  EXPECT_EQ(transport_.Take(5), version);

  transport_.Receive(5, ClientFrame(0, 'G'));
  EXPECT_EQ(transport_.Take(5), "\0\0\0\0G\0\0\0"s + kNoCalls + "\x32\0\0\0\0\0\0\0"s + ports1);
  // With two channels, the port list names both sound card channels.
  Config.DualChan = true;
  transport_.Receive(5, ClientFrame(0, 'G'));
  EXPECT_EQ(transport_.Take(5), "\0\0\0\0G\0\0\0"s + kNoCalls + "\x4D\0\0\0\0\0\0\0"s + ports2);

  // The capabilities reply echoes the request's port byte, including 255.
  for (const std::uint8_t port : {0, 1, 255}) {
    transport_.Receive(5, ClientFrame(port, 'g'));
    EXPECT_EQ(transport_.Take(5),
              std::string(1, static_cast<char>(port)) + "\0\0\0g\0\0\0"s + kNoCalls + caps);
  }
}

TEST_F(AgwServerTest, PortCheck) {
  const struct {
    bool DualChan;
    std::uint8_t Port;
    bool Answered;
    std::size_t ChannelA;
    std::size_t ChannelB;
    std::uint64_t Refused;  // a frame for a port without a channel is refused aloud, not dropped
  } cases[] = {
      {false, 0, true, 1, 0, 0}, {false, 1, false, 0, 0, 1}, {true, 1, true, 0, 1, 0},
      {true, 2, false, 0, 0, 1}, {true, 255, true, 1, 0, 0}, {true, 254, false, 0, 0, 1},
  };
  // Port 255 stands for the first channel. A port with no channel leaves both requests unanswered
  // and unqueued, and the pair adds exactly one refusal.
  for (const auto& c : cases) {
    Config.DualChan = c.DualChan;
    // Queues are cleared for each case, so Listed shows only this case's frames.
    Queues = {};
    const std::uint64_t refusedBefore = Gate.RefusedTotal();
    transport_.Receive(5, ClientFrame(c.Port, 'R') + ClientFrame(c.Port, 'M', "N0CALL", "APRS", "x"));
    EXPECT_EQ(!transport_.Take(5).empty(), c.Answered) << int{c.Port};
    EXPECT_EQ(Listed(1).size(), c.ChannelA) << int{c.Port};
    EXPECT_EQ(Listed(2).size(), c.ChannelB) << int{c.Port};
    EXPECT_EQ(Gate.RefusedTotal() - refusedBefore, c.Refused) << int{c.Port};
  }
}

TEST_F(AgwServerTest, FrameSplitAtEveryByteAndTwoFramesInOneSegment) {
  const std::string two = ClientFrame(0, 'M', "N0CALL-7", "APRS", "first") + ClientFrame(0, 'R');
  const std::string version =
      "\0\0\0\0R\0\0\0"s + kNoCalls + "\x08\0\0\0\0\0\0\0"s + "\xD5\x07\0\0\x7F\0\0\0"s;
  // The 'M' request is 41 bytes (36 header plus 5 data) and the 'R' request is 36. The frame is
  // therefore queued once the cut reaches 41, and the version reply comes with the first half only
  // when the cut takes everything.
  for (std::size_t cut = 0; cut <= two.size(); ++cut) {
    Queues = {};
    transport_.Receive(5, two.substr(0, cut));
    const bool firstComplete = cut >= two.size() - 36;
    EXPECT_EQ(Listed(1).size(), firstComplete ? 1u : 0u) << cut;
    EXPECT_EQ(transport_.Take(5), cut == two.size() ? version : "") << cut;
    transport_.Receive(5, two.substr(cut));
    EXPECT_EQ(Listed(1), FrameList{Ui("APRS,N0CALL-7", "first")}) << cut;
    EXPECT_EQ(transport_.Take(5), cut == two.size() ? "" : version) << cut;
    // Whatever the cut, nothing stays buffered once both halves have arrived.
    EXPECT_EQ(server_.PendingBytes(5), 0u);
  }
  Queues = {};
  // Delivering one byte at a time must give the same frame and the same reply.
  for (char byte : two) transport_.Receive(5, std::string(1, byte));
  EXPECT_EQ(Listed(1), FrameList{Ui("APRS,N0CALL-7", "first")});
  EXPECT_EQ(transport_.Take(5), version);
}

TEST_F(AgwServerTest, UpperLengthBytesAreIgnored) {
  // With upper bytes 0x01 0x00, a 32-bit length would read 65541. The server reads only the low 16
  // bits, takes 5 data bytes, and still parses the 'R' request that follows.
  transport_.Receive(5, ClientFrame(0, 'M', "N0CALL", "APRS", "12345", 0, "\x01\x00"s) + ClientFrame(0, 'R'));
  EXPECT_EQ(Listed(1), FrameList{Ui("APRS,N0CALL", "12345")});
  // 44 bytes is the 36-byte header plus the 8 version bytes.
  EXPECT_EQ(transport_.Take(5).size(), 44u);
}

TEST_F(AgwServerTest, UnprotoFrames) {
  Config.DualChan = true;
  const std::string fields = "WIDE1-1\0\0\0"s + "WIDE2-2\0\0\0"s;
  // A starred digipeater has repeated the frame, and so have those before it.
  const std::string secondStarred = "WIDE1-1\0\0\0"s + "WIDE2-2*\0\0"s;
  // Only the first digipeater is starred here, so exactly one is marked repeated.
  const std::string firstStarred = "TG0TST-9*\0"s + "WIDE2-1\0\0\0"s;
  // A 'V' request's data starts with a digipeater count, followed by that many 10-byte call
  // fields, and an all-NUL field is skipped. Two cases show the data after the count coming out
  // whole as information with no digipeaters: 19 bytes for two fields, and eight fields of ten
  // 'z'.
  const struct {
    std::uint8_t Port;
    char Kind;
    std::uint8_t Pid;
    std::string Data;
    std::string Path;
    std::string Info;
    std::size_t Repeated;
  } cases[] = {
      {0, 'M', 0, "hello", "APRS-0,N0CALL-7", "hello", 0},
      {1, 'M', 0xCC, "", "APRS-0,N0CALL-7", "", 0},
      {0, 'V', 0,
       "\x00"
       "body"s,
       "APRS,N0CALL-7", "body", 0},
      {0, 'V', 0, "\x02"s + fields + "body", "APRS,N0CALL-7,WIDE1-1,WIDE2-2", "body", 0},
      {0, 'V', 0, "\x02"s + secondStarred + "body", "APRS,N0CALL-7,WIDE1-1,WIDE2-2", "body", 2},
      {0, 'V', 0, "\x02"s + firstStarred + "body", "APRS,N0CALL-7,TG0TST-9,WIDE2-1", "body", 1},
      {0, 'V', 0, "\x03"s + std::string(10, '\0') + firstStarred + "b", "APRS,N0CALL-7,TG0TST-9,WIDE2-1", "b",
       1},
      {0, 'V', 0, "\x03"s + fields + std::string(10, '\0') + "b", "APRS,N0CALL-7,WIDE1-1,WIDE2-2", "b", 0},
      {0, 'V', 0, "\x08"s + std::string(80, 'z'), "APRS,N0CALL-7", std::string(80, 'z'), 0},
      {0, 'V', 0, "\x02"s + fields.substr(0, 19), "APRS,N0CALL-7", fields.substr(0, 19), 0},
      {0, 'V', 0xCF, "", "APRS,N0CALL-7", "", 0},
      // Port 255, as Xastir sends its position reports: the first channel.
      {255, 'V', 0, "\x01"s + firstStarred.substr(0, 10) + "!pos", "APRS,N0CALL-7,TG0TST-9", "!pos", 1},
  };
  for (const auto& c : cases) {
    Queues = {};
    transport_.Receive(5, ClientFrame(c.Port, c.Kind, "N0CALL-7", "APRS", c.Data, c.Pid));
    // A PID of 0 in the request becomes 0xF0 on the air, and any other PID is kept.
    const std::uint8_t pid = c.Pid == 0 ? 0xF0 : c.Pid;
    // Port 255 goes to channel 1, and port N goes to channel N+1.
    EXPECT_EQ(Listed(c.Port == 255 ? 1 : c.Port + 1), FrameList{Ui(c.Path, c.Info, pid, c.Repeated)})
        << c.Kind << " " << c.Path << " " << c.Info;
  }
}

TEST_F(AgwServerTest, RawFramesAndKissOptimization) {
  const std::string body = "\x82\xA0\xA4\xA6@@\xE0\x9C`\x86\x82\x98\x98o\x03\xF0raw"s;
  // Raw 'K' data has one leading byte before the AX.25 body. Here that byte is 0x10, yet the frame
  // still lands on channel 1, with an FCS added.
  const std::string request = ClientFrame(0, 'K', "", "", "\x10"s + body);
  transport_.Receive(5, request + request);
  EXPECT_EQ(Listed(1), (FrameList{WithFcs(body), WithFcs(body)}));

  Queues = {};
  // With KISS optimization on for channel 1, the second identical raw frame is dropped.
  Config.Channel[1].KISSOptimization = true;
  transport_.Receive(5, request + request);
  EXPECT_EQ(Listed(1), FrameList{WithFcs(body)});
}

TEST_F(AgwServerTest, MalformedRequestsAreRefusedAndTheClientStays) {
  // The cases are refused for an empty source or destination, an SSID above 15, an overlong call,
  // a bad digipeater call, raw data of zero or one byte, or a 'D' with no link.
  const struct {
    char Kind;
    std::string From;
    std::string To;
    std::string Data;
  } cases[] = {
      {'M', "", "APRS", "no source"},
      {'M', "N0CALL", "", "no destination"},
      {'M', "N0CALL-16", "APRS", "SSID 16"},
      {'M', "N0CALL-99", "APRS", "SSID 99, once sent as SSID 3"},
      {'M', "N0CALLXY", "APRS", "seven characters"},
      {'V', "N0CALL", "APRS", "\x01WIDE1-16\0\0"s + "a bad digipeater"},
      {'K', "", "", ""},
      {'K', "", "", "\0"s},
      {'C', "N0CALL", "", ""},
      {'C', "N0CALL-99", "N1CALL", ""},
      {'v', "N0CALL", "N1CALL", "\x01N1/CAL\0\0\0\0"s},
      {'D', "N0CALL", "N1CALL", "no link"},
  };
  for (const auto& c : cases) {
    // Advancing the clock by the refusal quiet interval lets every refusal raise its own notice,
    // which the notice count below relies on.
    Clock.Millis += kRefusalQuietMillis;
    const std::size_t notices = Display.Notices.size();
    // The 'R' request after each bad one shows that the client is still served.
    transport_.Receive(5, ClientFrame(0, c.Kind, c.From, c.To, c.Data) + ClientFrame(0, 'R'));
    EXPECT_TRUE(Listed(1).empty()) << c.Kind << " " << c.Data;
    EXPECT_EQ(link_.ActiveSessionCount(1), 0) << c.Kind << " " << c.Data;
    EXPECT_EQ(Display.Notices.size(), notices + 1) << c.Kind << " " << c.Data;
    EXPECT_EQ(transport_.Take(5).size(), 44u) << c.Kind << " " << c.Data;  // still answered
  }
  // Refusals never close the connection.
  EXPECT_TRUE(transport_.Closed.empty());

  // Lower-case calls are upper-cased, for links too.
  transport_.Receive(
      5, ClientFrame(0, 'M', "n0call-7", "aprs", "hi") + ClientFrame(0, 'C', "n0call", "n1call-5"));
  EXPECT_EQ(Listed(1), FrameList{Ui("APRS,N0CALL-7", "hi")});
  ASSERT_EQ(link_.ActiveSessionCount(1), 1);
  // The session's own call is the upper-cased source with SSID 0 written out.
  EXPECT_EQ(link_.Session(1, 0).MyCall, "N0CALL-0");
  // 'd' ends the link, with its calls upper-cased the same way.
  transport_.Receive(5, ClientFrame(0, 'd', "n0call", "n1call-5"));
  EXPECT_EQ(link_.ActiveSessionCount(1), 0);
}

TEST_F(AgwServerTest, MonitorAndRawSwitchesToggle) {
  // Client 6 connects but switches nothing on, so it must receive nothing.
  transport_.Connect(6);
  const std::string frame = Ui("APRS,N0CALL-7", "hi");
  // The call fields name the frame's source and destination.
  const std::string calls = "N0CALL-7\0\0APRS\0\0\0\0\0\0"s;
  // Length 19 is one leading byte plus the 18-byte frame without its FCS. The leading byte is 0
  // for channel 1.
  const std::string raw = "\0\0\0\0K\0\0\0"s + calls + "\x13\0\0\0\0\0\0\0"s + "\0"s + frame.substr(0, 18);
  // For channel 2, the port byte is 1 and the leading data byte is 0x10.
  const std::string rawB =
      "\x01\0\0\0K\0\0\0"s + calls + "\x13\0\0\0\0\0\0\0"s + "\x10"s + frame.substr(0, 18);
  const std::string text = AgwMonitorText(1, frame, Clock, false);
  // The length field is built from a single byte, so the text is taken to be shorter than 256
  // bytes.
  const std::string monitor = "\0\0\0\0U\0\0\0N0CALL-7\0\0APRS\0\0\0\0\0\0"s +
                              static_cast<char>(text.size()) + "\0\0\0\0\0\0\0"s + text;

  const auto feed = [&] {
    server_.AgwRawFeed(1, frame);
    server_.AgwMonitor(1, frame, kMonitorReceived);
  };
  // Raw and monitor output both start off for a client.
  feed();
  EXPECT_EQ(transport_.Take(5), "");

  // 'k' switches raw output on, while AgwMonitor still sends nothing.
  transport_.Receive(5, ClientFrame(0, 'k'));
  feed();
  server_.AgwRawFeed(2, frame);
  EXPECT_EQ(transport_.Take(5), raw + rawB);
  // Too short to name anybody: the call fields stay empty.
  server_.AgwRawFeed(1, "\x01\x02\x03\x04"s);
  // Four bytes lose their last two as FCS. That leaves 2 bytes plus the leading byte, hence length
  // 3.
  EXPECT_EQ(transport_.Take(5), "\0\0\0\0K\0\0\0"s + kNoCalls + "\x03\0\0\0\0\0\0\0"s + "\0\x01\x02"s);

  // 'm' adds monitor output without turning raw off.
  transport_.Receive(5, ClientFrame(0, 'm'));
  feed();
  EXPECT_EQ(transport_.Take(5), raw + monitor);
  EXPECT_EQ(transport_.Take(6), "");

  // A second 'k' and 'm' switch both off again, so each request toggles its switch.
  transport_.Receive(5, ClientFrame(0, 'k') + ClientFrame(0, 'm'));
  feed();
  EXPECT_EQ(transport_.Take(5), "");

  // A request on port 255 reaches the monitor switch as well, and raw stays off.
  transport_.Receive(5, ClientFrame(255, 'm'));
  feed();
  EXPECT_EQ(transport_.Take(5), monitor);
}

TEST_F(AgwServerTest, MonitorKindsByDirection) {
  transport_.Receive(5, ClientFrame(0, 'm'));
  const std::string test = BuildFrame("", "B,A", 0, 0, 0, kClassU, 0xE3, 0, 1);
  const std::string sabm = BuildFrame("", "B,A", 0, 0, 0, kClassU, kKindSABM, 1, 1);
  // Returns the first 8 header bytes of what AgwMonitor sent, including port and kind, or empty
  // when nothing header-sized went out.
  const auto kindSent = [&](int channel, const std::string& frame, int direction) {
    server_.AgwMonitor(channel, frame, direction);
    const std::string sent = transport_.Take(5);
    return sent.size() < 36 ? std::string() : sent.substr(0, 8);
  };
  // The first frame gives nothing when received, but gives a 'T' on port 1 when transmitted on
  // channel 2. A received SABM gives 'S'.
  EXPECT_EQ(kindSent(1, test, kMonitorReceived), "");
  EXPECT_EQ(kindSent(2, test, kMonitorTransmitted), "\x01\0\0\0T\0\0\0"s);
  EXPECT_EQ(kindSent(1, sabm, kMonitorReceived), "\0\0\0\0S\0\0\0"s);
  EXPECT_EQ(kindSent(1, Ui("B,A", "i"), kMonitorTransmitted), "\0\0\0\0T\0\0\0"s);
}

TEST_F(AgwServerTest, MonitorFramesFollowTheUtcSetting) {
  transport_.Receive(5, ClientFrame(0, 'm'));
  Config.UTCTime = true;
  server_.AgwMonitor(1, Ui("B,A", "i"), kMonitorReceived);
  // The stamp reads 14:05:09 in UTC and 15:05:09 in local time, one hour ahead.
  EXPECT_NE(transport_.Take(5).find("[14:05:09]"), std::string::npos);
  Config.UTCTime = false;
  server_.AgwMonitor(1, Ui("B,A", "i"), kMonitorReceived);
  EXPECT_NE(transport_.Take(5).find("[15:05:09]"), std::string::npos);
}

TEST_F(AgwServerTest, FailingClientDoesNotStopTheOthers) {
  transport_.Connect(6);
  transport_.Connect(7);
  for (const ConnectionId c : {5, 6, 7}) transport_.Receive(c, ClientFrame(0, 'k'));
  // Every send to client 6 throws, and the server must still reach clients 5 and 7.
  transport_.Failing = 6;
  server_.AgwRawFeed(1, Ui("B,A", "i"));
  EXPECT_FALSE(transport_.Take(5).empty());
  EXPECT_FALSE(transport_.Take(7).empty());
}

TEST_F(AgwServerTest, UnknownAndDepartedClients) {
  // Client 9 never connected, so its request is dropped and sends to it go nowhere.
  transport_.Receive(9, ClientFrame(0, 'R'));
  EXPECT_EQ(transport_.Take(9), "");
  server_.AgwSendToClient(9, "x");
  EXPECT_EQ(transport_.Take(9), "");
  transport_.Receive(5, ClientFrame(0, 'k'));
  // Once client 5 has disconnected, its raw switch no longer yields output.
  transport_.Disconnect(5);
  server_.AgwRawFeed(1, Ui("B,A", "i"));
  EXPECT_EQ(transport_.Take(5), "");
  // Unserved and unknown kinds get no answer.
  transport_.Connect(8);
  // 'H', 'P' and 'Z' requests produce neither a reply nor a frame.
  transport_.Receive(8, ClientFrame(0, 'H') + ClientFrame(0, 'P') + ClientFrame(0, 'Z'));
  EXPECT_EQ(transport_.Take(8), "");
  EXPECT_TRUE(Listed(1).empty());
}

TEST_F(AgwServerTest, GarbageNeverGrowsTheBufferBeyondOneFrame) {
  transport_.Connect(6);
  // Client 6 holds 20 bytes of an unfinished header throughout, and the garbage on client 5 must
  // not touch it.
  transport_.Receive(6, ClientFrame(0, 'R').substr(0, 20));
  // A fixed seed makes the bursts the same on every run.
  std::mt19937 random(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 20000);
  for (int burst = 0; burst < 300; ++burst) {
    std::string bytes(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    transport_.Receive(5, bytes);
    // Whatever the bytes, less than one header plus the largest announced data length is ever
    // buffered.
    EXPECT_LT(server_.PendingBytes(5), kAgwHeaderLength + 65535);
    EXPECT_EQ(server_.PendingBytes(6), 20u);
  }
  // The largest frame a header can announce is still waited for, and then handled.
  AgwServer fresh(Config, transport_, link_, Gate, Roster, Clock);
  fresh.AgwClientConnect(5);
  // 36 header bytes plus 65535 data bytes, the most the 16-bit length allows. Kind 'Z' has no
  // reply, so only the buffer is checked.
  const std::string largest = ClientFrame(0, 'Z', "", "", std::string(65535, 'x'));
  fresh.AgwReceive(5, largest.substr(0, largest.size() - 1));
  EXPECT_EQ(fresh.PendingBytes(5), largest.size() - 1);
  fresh.AgwReceive(5, largest.substr(largest.size() - 1));
  EXPECT_EQ(fresh.PendingBytes(5), 0u);
}

}  // namespace
}  // namespace tonegate
