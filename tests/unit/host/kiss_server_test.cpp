/*
 * Drives the KISS host server through a fake transport. Client bytes are split into FEND-delimited
 * frames, unescaped, and routed by the command byte's high nibble to a channel queue or to the
 * parameter sink, or else refused. Expected frames come from the AX.25 codec: on the wire they
 * travel escaped and without FCS, and in the channel queues they carry the FCS again. The
 * standalone tests cover escaping, the scaling of KISS parameters, and how channel settings prefer
 * those parameters. Client 7 is connected at the start of each fixture test, and some cases build
 * their own server so that pending bytes do not carry over.
 */
#include "host/kiss_server.h"

#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "host/kiss_parameters.h"
#include "support/host_fixture.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

// Appends the FCS low byte first, matching what the server adds to queued frames.
std::string WithFcs(std::string body) {
  const std::uint16_t fcs = FrameFcs(body, body.size());
  body += static_cast<char>(fcs & 0xFF);
  body += static_cast<char>(fcs >> 8);
  return body;
}

std::string Ui(const std::string& info) {
  // BuildFrame's result already ends in its FCS, the form in which queued frames are compared.
  return BuildFrame(info, "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

std::string WithoutFcs(const std::string& frame) {
  return frame.substr(0, frame.size() - 2);
}

// A data frame on the wire, for channel A unless the command byte says otherwise.
std::string Wire(const std::string& frame, char command = '\x00') {
  // The FCS is dropped before escaping because KISS clients send frames without it.
  return "\xC0"s + command + KissEscape(WithoutFcs(frame)) + "\xC0";
}

// The parameter commands as the server passes them on: "client/channel/command/value".
class RecordingParameters final : public KissParameterSink {
 public:
  // Records each parameter as text, so a whole sequence can be compared at once.
  void KissParameter(ConnectionId client, int channel, std::uint8_t command, std::uint8_t value) override {
    Seen.push_back(std::to_string(client) + "/" + std::to_string(channel) + "/" + std::to_string(command) +
                   "/" + std::to_string(value));
  }
  std::vector<std::string> Seen;
};

class KissServerTest : public testing::Test, protected HostFixture {
 protected:
  // Bytes reach the server only once it is the transport's event target, so that comes before
  // client 7 connects.
  KissServerTest() : server_(Config, transport_, Gate, Roster, parameters_) {
    transport_.SetEvents(&server_);
    transport_.Connect(7);
  }

  FakeTransport transport_;
  RecordingParameters parameters_;
  KissServer server_;
};

TEST_F(KissServerTest, TwoFramesInOneSegmentWithAnEmptyPieceBetween) {
  transport_.Receive(7, Wire(Ui("F1")) + Wire(Ui("F2")));
  // The FEND pair between the two frames makes an empty piece, which queues nothing.
  EXPECT_EQ(Held(1), (FrameList{Ui("F1"), Ui("F2")}));
  EXPECT_EQ(server_.PendingBytes(7), 0u);
}

TEST_F(KissServerTest, FrameSplitOverReadsAtEveryByte) {
  const std::string body = WithoutFcs(Ui("split \xC0 and \xDB"));
  // The body contains FEND and FESC, so some cuts fall inside an escape. The trailing FEND,
  // command byte and "tail" leave an unfinished frame of 5 bytes.
  const std::string wire = "\xC0\x00"s + KissEscape(body) + "\xC0\x00tail"s;
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    Queues = {};
    // A new server for each cut starts with nothing pending, so the leftover bytes do not reach
    // the next case.
    KissServer server(Config, transport_, Gate, Roster, parameters_);
    server.KissClientConnect(7);
    server.KissReceive(7, wire.substr(0, cut));
    server.KissReceive(7, wire.substr(cut));
    EXPECT_EQ(Held(1), FrameList{WithFcs(body)}) << "cut at " << cut;
    // Pending counts the bytes after the last FEND: the 0x00 command byte and "tail".
    EXPECT_EQ(server.PendingBytes(7), 5u) << "cut at " << cut;
  }
  Queues = {};
  KissServer byteWise(Config, transport_, Gate, Roster, parameters_);
  byteWise.KissClientConnect(7);
  for (char byte : wire) byteWise.KissReceive(7, std::string(1, byte));
  EXPECT_EQ(Held(1), FrameList{WithFcs(body)});
}

TEST(KissEscapeTest, BothDirections) {
  const struct {
    std::string Plain;
    std::string Escaped;
  } cases[] = {
      {"\xC0"s, "\xDB\xDC"s},
      {"\xDB"s, "\xDB\xDD"s},
      {"a\xDB\xC0z"s, "a\xDB\xDD\xDB\xDCz"s},
      {"\xDC\xDD"s, "\xDC\xDD"s},
  };
  // Each pair must map both ways, and DC or DD on their own are plain bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(KissEscape(c.Plain), c.Escaped);
    EXPECT_EQ(KissUnescape(c.Escaped), c.Plain);
  }
  // Malformed escapes stay; each pass leaves alone what it produced.
  EXPECT_EQ(KissUnescape("\xDB\x41"s), "\xDB\x41"s);
  EXPECT_EQ(KissUnescape("\xDB"s), "\xDB"s);
  EXPECT_EQ(KissUnescape("\xDB\xDD\xDC"s), "\xDB\xDC"s);
  // A FESC followed by FESC is kept as a plain byte, and the second FESC then pairs with DC to
  // give C0.
  EXPECT_EQ(KissUnescape("\xDB\xDB\xDC"s), "\xDB\xC0"s);
}

TEST_F(KissServerTest, EscapedBytesArriveAndLeaveEscaped) {
  const std::string frame = Ui("\x41\xC0\x42\xDB\x43"s);
  const std::string wire = "\xC0\x00"s + WithoutFcs(Ui("")) + "\x41\xDB\xDC\x42\xDB\xDD\x43\xC0"s;
  transport_.Receive(7, wire);
  // The queued frame holds the unescaped bytes with its FCS restored.
  EXPECT_EQ(Held(1), FrameList{frame});

  server_.KissSendToClients(1, frame);
  // Channel 2 frames go out with command 0x10. The 3-byte input loses its 2 FCS bytes, leaving
  // only 0x44.
  server_.KissSendToClients(2, WithFcs("\x44"s));
  EXPECT_EQ(transport_.Take(7), wire + "\xC0\x10\x44\xC0"s);
}

TEST_F(KissServerTest, FramesOfTwoBytesOrFewerAreNotSent) {
  // Two bytes are only an FCS, so nothing is left to send.
  server_.KissSendToClients(1, "\x12\x34"s);
  server_.KissSendToClients(1, "");
  EXPECT_EQ(transport_.Take(7), "");
}

TEST_F(KissServerTest, PortAndCommandChecks) {
  const std::string body = WithoutFcs(Ui("a"));
  // The high nibble of the command byte names the port and the low nibble the command, so 0xFC is
  // port 15, which has no channel. Parameter and hardware commands, and a 0x0C frame holding a
  // single byte, queue nothing and count no refusal.
  const struct {
    bool DualChan;
    std::string Wire;
    std::size_t ChannelA;
    std::size_t ChannelB;
    std::uint64_t Refused;  // frames for a port without a channel are refused aloud, not dropped
  } cases[] = {
      {false, "\xC0\x00"s + body + "\xC0", 1, 0, 0},
      {false, "\xC0\x10"s + body + "\xC0", 0, 0, 1},
      {true, "\xC0\x10"s + body + "\xC0", 0, 1, 0},
      {true, "\xC0\x20"s + body + "\xC0", 0, 0, 1},
      {true, "\xC0\xFC\x01\x02"s + body + "\xC0", 0, 0, 1},
      {false, "\xC0\x01\x19\xC0"s, 0, 0, 0},  // a parameter, no frame
      {false, "\xC0\x11\x19\xC0"s, 0, 0, 0},
      {false, "\xC0\x06\x01\xC0"s, 0, 0, 0},
      {false, "\xC0\x0C\x12\xC0"s, 0, 0, 0},
      {false, "\xC0\xDB\xDC\xC0"s, 0, 0, 1},  // a data frame for port 12
      {false, "\xC0\x00\xC0"s, 0, 0, 1},  // an empty frame: refused, no bare FCS goes on the air
  };
  for (const auto& c : cases) {
    Config.DualChan = c.DualChan;
    Queues = {};
    const std::uint64_t refusedBefore = Gate.RefusedTotal();
    // A fresh server for each case keeps one case's pending bytes from reaching the next.
    KissServer server(Config, transport_, Gate, Roster, parameters_);
    server.KissClientConnect(1);
    server.KissReceive(1, c.Wire);
    EXPECT_EQ(Held(1).size(), c.ChannelA) << testing::PrintToString(c.Wire);
    EXPECT_EQ(Held(2).size(), c.ChannelB) << testing::PrintToString(c.Wire);
    EXPECT_EQ(Gate.RefusedTotal() - refusedBefore, c.Refused) << testing::PrintToString(c.Wire);
  }
}

TEST_F(KissServerTest, ParameterCommandsNameTheirClientChannelAndValue) {
  const struct {
    bool DualChan;
    std::string Wire;
    std::vector<std::string> Seen;
  } cases[] = {
      {false, "\xC0\x01\x1E\xC0"s, {"7/1/1/30"}},
      {false,
       "\xC0\x02\x3F\xC0\xC0\x03\x0A\xC0\xC0\x04\x05\xC0\xC0\x05\x01\xC0"s,
       {"7/1/2/63", "7/1/3/10", "7/1/4/5", "7/1/5/1"}},
      {false, "\xC0\x01\xDB\xDC\xC0"s, {"7/1/1/192"}},  // the value is unescaped
      {false, "\xC0\x03\x05\x09\xC0"s, {"7/1/3/5"}},    // bytes beyond the value ignored
      {false, "\xC0\x11\x1E\xC0"s, {}},                 // channel B is off
      {true, "\xC0\x11\x1E\xC0"s, {"7/2/1/30"}},
      {true, "\xC0\x21\x1E\xC0"s, {}},                               // no such port
      {false, "\xC0\x01\xC0"s, {}},                                  // no value
      {false, "\xC0\x06\x01\xC0\xC0\xFF\xC0\xC0\x0F\x01\xC0"s, {}},  // hardware, return
  };
  // The sink is told channel 1 for port 0 and channel 2 for port 1. No parameter command ever puts
  // a frame on a queue.
  for (const auto& c : cases) {
    Config.DualChan = c.DualChan;
    parameters_.Seen.clear();
    transport_.Receive(7, c.Wire);
    EXPECT_EQ(parameters_.Seen, c.Seen) << testing::PrintToString(c.Wire);
    EXPECT_TRUE(Held(1).empty() && Held(2).empty());
  }
}

// Time values are in 10 ms units. A value of 0 is raised to 1 ms for TxDelay and TxTail but stays
// 0 for SlotTime, and a persistence of 0 becomes 32.
TEST(KissParametersTest, ValuesAreScaledAndBounded) {
  const struct {
    std::uint8_t Command;
    std::uint8_t Value;
    std::string Said;
  } cases[] = {
      {kKissTxDelay, 30, "TxDelay 300 ms"},   {kKissTxDelay, 0, "TxDelay 1 ms"},
      {kKissTxDelay, 255, "TxDelay 2550 ms"}, {kKissPersistence, 63, "Persist 63"},
      {kKissPersistence, 0, "Persist 32"},    {kKissPersistence, 255, "Persist 255"},
      {kKissSlotTime, 0, "SlotTime 0 ms"},    {kKissSlotTime, 10, "SlotTime 100 ms"},
      {kKissTxTail, 0, "TxTail 1 ms"},        {kKissTxTail, 5, "TxTail 50 ms"},
      {kKissFullDuplex, 1, "full duplex on"}, {kKissFullDuplex, 0, "full duplex off"},
  };
  for (const auto& c : cases) {
    KissParameters parameters;
    EXPECT_EQ(ApplyKissParameter(parameters, c.Command, c.Value), c.Said) << c.Said;
  }
  KissParameters parameters;
  // Applying all the cases in order leaves the last value of each: TxDelay 255 gives 2550,
  // SlotTime 10 gives 100, TxTail 5 gives 50, and full duplex ends off.
  for (const auto& c : cases) ApplyKissParameter(parameters, c.Command, c.Value);
  EXPECT_EQ(parameters.TxDelay, 2550);
  EXPECT_EQ(parameters.Persist, 255);
  EXPECT_EQ(parameters.SlotTime, 100);
  EXPECT_EQ(parameters.TxTail, 50);
  EXPECT_FALSE(parameters.FullDuplex);
  // ApplyKissParameter returns no text for command 6.
  EXPECT_EQ(ApplyKissParameter(parameters, 6, 1), std::nullopt);

  ChannelSettings channel;
  // Without KISS values a channel uses its own TxDelay. Once Kiss is set, every active value comes
  // from it.
  EXPECT_EQ(channel.ActiveTxDelay(), channel.TxDelay);
  channel.Kiss = parameters;
  EXPECT_EQ(channel.ActiveTxDelay(), 2550);
  EXPECT_EQ(channel.ActiveTxTail(), 50);
  EXPECT_EQ(channel.ActiveSlotTime(), 100);
  EXPECT_EQ(channel.ActivePersist(), 255);
}

TEST_F(KissServerTest, BytesFromUnknownOrDepartedClientsAreDropped) {
  // Client 8 never connected and client 7 has gone, so neither frame is queued.
  transport_.Receive(8, Wire(Ui("a")));
  transport_.Disconnect(7);
  transport_.Receive(7, Wire(Ui("a")));
  EXPECT_TRUE(Held(1).empty());
}

TEST_F(KissServerTest, TaggedFrameKeepsItsIdentifierAndItsClient) {
  Config.DualChan = true;
  transport_.Connect(9);
  // Command 0x1C is port 1 with command 0x0C. The two-byte identifier, here an escaped FEND
  // followed by 0x04, precedes the frame.
  transport_.Receive(9, Wire(Ui("one"), '\x1C').insert(2, "\xDB\xDC\x04"s));
  ASSERT_EQ(Queues[2].Held().size(), 1u);
  EXPECT_EQ(Queues[2].Held()[0].Frame, Ui("one"));
  // The identifier is stored unescaped.
  EXPECT_EQ(Queues[2].Held()[0].AckId, "\xC0\x04"s);
  EXPECT_EQ(Queues[2].Held()[0].Client, 9);

  // Once played, the acknowledgement goes to that client alone, escaped like any data.
  server_.KissSendAck(9, 2, "\xC0\x04"s);
  // The acknowledgement repeats the command byte and the escaped identifier between FENDs, with no
  // frame data.
  EXPECT_EQ(transport_.Take(9), "\xC0\x1C\xDB\xDC\x04\xC0"s);
  EXPECT_EQ(transport_.Take(7), "");
}

TEST_F(KissServerTest, OptimizationDropsRepeatsAndLetsAnIFrameReplaceAPoll) {
  Config.Channel[1].KISSOptimization = true;
  const std::string rrPoll = BuildFrame("", "N1CALL,N0CALL", 0, 2, 0, kClassS, kKindRR, 1, 1);
  const std::string iFrame = BuildFrame("data", "N1CALL,N0CALL", 0xF0, 2, 0, kClassI, kKindI, 0, 1);
  const auto send = [&](std::uint8_t command, const std::string& frame) {
    transport_.Receive(7, "\xC0"s + static_cast<char>(command) + (command == 0x0C ? "\x55\x66"s : ""s) +
                              KissEscape(WithoutFcs(frame)) + "\xC0");
  };
  send(0x00, Ui("x"));
  // While optimization is on, the repeated UI frame is dropped.
  send(0x00, Ui("x"));
  EXPECT_EQ(Held(1), FrameList{Ui("x")});
  send(0x00, rrPoll);
  send(0x0C, iFrame);
  EXPECT_EQ(Held(1), (FrameList{Ui("x"), iFrame}));
  send(0x0C, rrPoll);
  EXPECT_EQ(Held(1), (FrameList{Ui("x"), iFrame}));
  // The dropped poll is owed nothing: only what goes on the air is acknowledged.
  EXPECT_EQ(Queues[1].Held()[1].AckId, "\x55\x66");

  Config.Channel[1].KISSOptimization = false;
  // With optimization off, the same duplicate is queued again, making three frames.
  send(0x00, Ui("x"));
  EXPECT_EQ(Held(1).size(), 3u);
}

TEST_F(KissServerTest, UnfinishedFrameBeyond65535BytesClosesTheClient) {
  // 2 + 65534 bytes arrive, and pending counts the 65535 after the FEND.
  transport_.Receive(7, "\xC0\x00"s + std::string(65534, 'x'));
  EXPECT_EQ(server_.PendingBytes(7), 65535u);
  EXPECT_TRUE(transport_.Closed.empty());
  // One more byte passes the limit, and the client is closed.
  transport_.Receive(7, "y");
  EXPECT_EQ(transport_.Closed, std::vector<ConnectionId>{7});
  // Until the connection is gone its bytes are dropped.
  transport_.Receive(7,
                     "\xC0\x00"
                     "late\xC0"s);
  // The fake Close only records the call, so the server drops these bytes by itself.
  EXPECT_EQ(server_.PendingBytes(7), 0u);
  EXPECT_TRUE(Held(1).empty());
}

TEST_F(KissServerTest, BroadcastReachesEveryClientWhenOneFails) {
  transport_.Connect(8);
  transport_.Connect(9);
  // Sends to client 8 throw, and clients 7 and 9 must still get the frame.
  transport_.Failing = 8;
  server_.KissSendToClients(1, Ui("all"));
  const std::string expected = "\xC0\x00"s + KissEscape(WithoutFcs(Ui("all"))) + "\xC0";
  EXPECT_EQ(transport_.Take(7), expected);
  EXPECT_EQ(transport_.Take(9), expected);
}

TEST_F(KissServerTest, RandomBurstsNeitherCrashNorDisturbAnotherClient) {
  Config.DualChan = true;
  Config.Channel[1].KISSOptimization = true;
  transport_.Connect(8);
  const std::string body = WithoutFcs(Ui("steady"));
  transport_.Receive(8, "\xC0\x00"s + body.substr(0, 9));

  std::mt19937 random(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 3000);
  // Bursts rich in FEND and FESC, and some without any FEND at all.
  for (int burst = 0; burst < 400; ++burst) {
    std::string bytes(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : bytes) {
      const int value = byte(random);
      // Byte values below 20 become FEND and those from 20 to 39 become FESC. Every fifth burst
      // turns FEND into 'x', so its frames never end.
      c = static_cast<char>(value < 20 ? 0xC0 : value < 40 ? 0xDB : value);
      if (burst % 5 == 0 && c == '\xC0') c = 'x';
    }
    transport_.Receive(7, bytes);
    // However the bursts fall, the pending buffer stays within kKissMaxPending.
    EXPECT_LE(server_.PendingBytes(7), kKissMaxPending);
    // Client 8's FEND, command byte and 9 body bytes leave 10 pending, untouched by client 7's
    // bursts.
    EXPECT_EQ(server_.PendingBytes(8), 10u);
  }
  // Finishing client 8's frame queues it last on channel 1, with its FCS.
  transport_.Receive(8, body.substr(9) + "\xC0");
  ASSERT_FALSE(Held(1).empty());
  EXPECT_EQ(Held(1).back(), WithFcs(body));
}

}  // namespace
}  // namespace tonegate
