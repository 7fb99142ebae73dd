#include "host/kiss_server.h"

#include <gtest/gtest.h>

#include <random>

#include "ax25/frame_codec.h"
#include "support/fakes.h"

namespace tonegate {
namespace {

using namespace std::string_literals;

std::string WithFcs(std::string body) {
  const std::uint16_t fcs = FrameFcs(body, body.size());
  body += static_cast<char>(fcs & 0xFF);
  body += static_cast<char>(fcs >> 8);
  return body;
}

std::string Ui(const std::string& info) {
  return BuildFrame(info, "APRS,N0CALL-7", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
}

std::string WithoutFcs(const std::string& frame) {
  return frame.substr(0, frame.size() - 2);
}

class KissServerTest : public testing::Test {
 protected:
  KissServerTest() : server_(settings_, transport_) {
    transport_.SetEvents(&server_);
    transport_.Connect(7);
  }

  Settings settings_;
  FakeTransport transport_;
  KissServer server_;
};

TEST_F(KissServerTest, TwoFramesInOneSegmentWithAnEmptyPieceBetween) {
  transport_.Receive(7, "\xC0\x00"s + "F1" + "\xC0\xC0\x00"s + "F2" + "\xC0");
  EXPECT_EQ(server_.KissFrames(1), (FrameList{WithFcs("F1"), WithFcs("F2")}));
  EXPECT_EQ(server_.PendingBytes(7), 0u);
}

TEST_F(KissServerTest, FrameSplitOverReadsAtEveryByte) {
  const std::string body = WithoutFcs(Ui("split \xC0 and \xDB"));
  const std::string wire = "\xC0\x00"s + KissEscape(body) + "\xC0\x00tail"s;
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    KissServer server(settings_, transport_);
    server.KissClientConnect(7);
    server.KissReceive(7, wire.substr(0, cut));
    server.KissReceive(7, wire.substr(cut));
    EXPECT_EQ(server.KissFrames(1), FrameList{WithFcs(body)}) << "cut at " << cut;
    EXPECT_EQ(server.PendingBytes(7), 5u) << "cut at " << cut;
  }
  KissServer byteWise(settings_, transport_);
  byteWise.KissClientConnect(7);
  for (char byte : wire) byteWise.KissReceive(7, std::string(1, byte));
  EXPECT_EQ(byteWise.KissFrames(1), FrameList{WithFcs(body)});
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
  for (const auto& c : cases) {
    EXPECT_EQ(KissEscape(c.Plain), c.Escaped);
    EXPECT_EQ(KissUnescape(c.Escaped), c.Plain);
  }
  // Malformed escapes stay; each pass leaves alone what it produced.
  EXPECT_EQ(KissUnescape("\xDB\x41"s), "\xDB\x41"s);
  EXPECT_EQ(KissUnescape("\xDB"s), "\xDB"s);
  EXPECT_EQ(KissUnescape("\xDB\xDD\xDC"s), "\xDB\xDC"s);
  EXPECT_EQ(KissUnescape("\xDB\xDB\xDC"s), "\xDB\xC0"s);
}

TEST_F(KissServerTest, EscapedBytesArriveAndLeaveEscaped) {
  transport_.Receive(7, "\xC0\x00\x41\xDB\xDC\x42\xDB\xDD\x43\xC0"s);
  EXPECT_EQ(server_.KissFrames(1), FrameList{WithFcs("\x41\xC0\x42\xDB\x43"s)});

  server_.KissSendToClients(1, WithFcs("\x41\xC0\x42\xDB\x43"s));
  server_.KissSendToClients(2, WithFcs("\x44"s));
  EXPECT_EQ(transport_.Take(7), "\xC0\x00\x41\xDB\xDC\x42\xDB\xDD\x43\xC0"s + "\xC0\x10\x44\xC0"s);
}

TEST_F(KissServerTest, FramesOfTwoBytesOrFewerAreNotSent) {
  server_.KissSendToClients(1, "\x12\x34"s);
  server_.KissSendToClients(1, "");
  EXPECT_EQ(transport_.Take(7), "");
}

TEST_F(KissServerTest, PortAndCommandChecks) {
  const struct {
    bool DualChan;
    std::string Wire;
    std::size_t ChannelA;
    std::size_t ChannelB;
  } cases[] = {
      {false,
       "\xC0\x00"
       "a\xC0"s,
       1, 0},
      {false,
       "\xC0\x10"
       "b\xC0"s,
       0, 0},
      {true,
       "\xC0\x10"
       "b\xC0"s,
       0, 1},
      {true,
       "\xC0\x20"
       "c\xC0"s,
       0, 0},
      {true,
       "\xC0\xF0"
       "c\xC0"s,
       0, 0},
      {false, "\xC0\x01\x19\xC0"s, 0, 0},
      {false, "\xC0\x06\x01\xC0"s, 0, 0},
      {false, "\xC0\x0C\x12\xC0"s, 0, 0},
      {false, "\xC0\xDB\xDC\xC0"s, 0, 0},
      {false, "\xC0\x00\xC0"s, 1, 0},
  };
  for (const auto& c : cases) {
    settings_.DualChan = c.DualChan;
    KissServer server(settings_, transport_);
    server.KissClientConnect(1);
    server.KissReceive(1, c.Wire);
    EXPECT_EQ(server.KissFrames(1).size(), c.ChannelA) << testing::PrintToString(c.Wire);
    EXPECT_EQ(server.KissFrames(2).size(), c.ChannelB) << testing::PrintToString(c.Wire);
    EXPECT_TRUE(server.KissAckWaiting(1).empty());
  }
}

TEST_F(KissServerTest, BytesFromUnknownOrDepartedClientsAreDropped) {
  transport_.Receive(8,
                     "\xC0\x00"
                     "a\xC0"s);
  transport_.Disconnect(7);
  transport_.Receive(7,
                     "\xC0\x00"
                     "a\xC0"s);
  EXPECT_TRUE(server_.KissFrames(1).empty());
}

TEST_F(KissServerTest, AcknowledgementAfterTransmission) {
  transport_.Connect(9);
  transport_.Receive(7, "\xC0\x0C\x12\x34"s + WithoutFcs(Ui("one")) + "\xC0");
  EXPECT_EQ(server_.KissAckWaiting(1), std::vector<std::string>{"\x12\x34"});
  server_.KissSendAcks(1);
  EXPECT_EQ(transport_.Take(7), "");

  FrameList txList;
  server_.MoveToTransmit(1, txList, {});
  EXPECT_EQ(txList, FrameList{Ui("one")});
  EXPECT_TRUE(server_.KissAckWaiting(1).empty());
  server_.KissSendAcks(1);
  EXPECT_EQ(transport_.Take(7), "\xC0\x0C\x12\x34\xC0"s);
  EXPECT_EQ(transport_.Take(9), "\xC0\x0C\x12\x34\xC0"s);
  server_.KissSendAcks(1);
  EXPECT_EQ(transport_.Take(7), "");
}

TEST_F(KissServerTest, TwoAcknowledgementsShareTheirFend) {
  settings_.DualChan = true;
  transport_.Receive(7, "\xC0\x1C\x01\x02"s + WithoutFcs(Ui("one")) + "\xC0\x1C\xDB\xDC\x04"s +
                            WithoutFcs(Ui("two")) + "\xC0");
  FrameList txList;
  server_.MoveToTransmit(2, txList, {});
  server_.KissSendAcks(2);
  EXPECT_EQ(transport_.Take(7), "\xC0\x1C\x01\x02\xC0\x1C\xDB\xDC\x04\xC0"s);
}

TEST_F(KissServerTest, OptimizationDropsRepeatsAndLetsAnIFrameReplaceAPoll) {
  settings_.Channel[1].KISSOptimization = true;
  const std::string rrPoll = BuildFrame("", "N1CALL,N0CALL", 0, 2, 0, kClassS, kKindRR, 1, 1);
  const std::string iFrame = BuildFrame("data", "N1CALL,N0CALL", 0xF0, 2, 0, kClassI, kKindI, 0, 1);
  const auto send = [&](std::uint8_t command, const std::string& frame) {
    transport_.Receive(7, "\xC0"s + static_cast<char>(command) + (command == 0x0C ? "\x55\x66"s : ""s) +
                              KissEscape(WithoutFcs(frame)) + "\xC0");
  };
  send(0x00, Ui("x"));
  send(0x00, Ui("x"));
  EXPECT_EQ(server_.KissFrames(1), FrameList{Ui("x")});
  send(0x00, rrPoll);
  send(0x0C, iFrame);
  EXPECT_EQ(server_.KissFrames(1), (FrameList{Ui("x"), iFrame}));
  send(0x0C, rrPoll);
  EXPECT_EQ(server_.KissFrames(1), (FrameList{Ui("x"), iFrame}));
  // The identifier of the dropped poll is still owed.
  EXPECT_EQ(server_.KissAckWaiting(1), (std::vector<std::string>{"\x55\x66", "\x55\x66"}));

  settings_.Channel[1].KISSOptimization = false;
  send(0x00, Ui("x"));
  EXPECT_EQ(server_.KissFrames(1).size(), 3u);
}

TEST_F(KissServerTest, MoveToTransmitSendsQueuedFramesFirstAndDoesNotEchoClientFrames) {
  transport_.Receive(7, "\xC0\x00"s + WithoutFcs(Ui("k1")) + "\xC0\xC0\x00"s + WithoutFcs(Ui("k2")) + "\xC0");
  FrameList txList{Ui("link")};
  std::vector<std::string> fed;
  server_.MoveToTransmit(1, txList, [&](const std::string& frame) { fed.push_back(frame); });
  EXPECT_EQ(txList, (FrameList{Ui("link"), Ui("k1"), Ui("k2")}));
  EXPECT_EQ(fed, (std::vector<std::string>{Ui("k1"), Ui("k2")}));
  EXPECT_EQ(transport_.Take(7), "\xC0\x00"s + KissEscape(WithoutFcs(Ui("link"))) + "\xC0");
  EXPECT_TRUE(server_.KissFrames(1).empty());
}

TEST_F(KissServerTest, UnfinishedFrameBeyond65535BytesClosesTheClient) {
  transport_.Receive(7, "\xC0\x00"s + std::string(65534, 'x'));
  EXPECT_EQ(server_.PendingBytes(7), 65535u);
  EXPECT_TRUE(transport_.Closed.empty());
  transport_.Receive(7, "y");
  EXPECT_EQ(transport_.Closed, std::vector<ConnectionId>{7});
  // Until the connection is gone its bytes are dropped.
  transport_.Receive(7,
                     "\xC0\x00"
                     "late\xC0"s);
  EXPECT_EQ(server_.PendingBytes(7), 0u);
  EXPECT_TRUE(server_.KissFrames(1).empty());
}

TEST_F(KissServerTest, WaitingFramesAndIdentifiersAreBounded) {
  std::string burst;
  for (int i = 0; i < 1100; ++i) burst += "\xC0\x0C\x01\x02"s + WithoutFcs(Ui(std::to_string(i))) + "\xC0";
  transport_.Receive(7, burst);
  EXPECT_EQ(server_.KissFrames(1).size(), 1024u);
  EXPECT_EQ(server_.KissFrames(1).back(), Ui("1023"));
  EXPECT_EQ(server_.KissAckWaiting(1).size(), 1024u);
}

TEST_F(KissServerTest, BroadcastReachesEveryClientWhenOneFails) {
  transport_.Connect(8);
  transport_.Connect(9);
  transport_.Failing = 8;
  server_.KissSendToClients(1, Ui("all"));
  const std::string expected = "\xC0\x00"s + KissEscape(WithoutFcs(Ui("all"))) + "\xC0";
  EXPECT_EQ(transport_.Take(7), expected);
  EXPECT_EQ(transport_.Take(9), expected);

  transport_.Receive(7,
                     "\xC0\x0C\x01\x02"
                     "z\xC0"s);
  FrameList txList;
  server_.MoveToTransmit(1, txList, {});
  server_.KissSendAcks(1);
  EXPECT_EQ(transport_.Take(7), "\xC0\x0C\x01\x02\xC0"s);
  EXPECT_EQ(transport_.Take(9), "\xC0\x0C\x01\x02\xC0"s);
}

TEST_F(KissServerTest, RandomBurstsNeitherCrashNorDisturbAnotherClient) {
  settings_.DualChan = true;
  settings_.Channel[1].KISSOptimization = true;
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
      c = static_cast<char>(value < 20 ? 0xC0 : value < 40 ? 0xDB : value);
      if (burst % 5 == 0 && c == '\xC0') c = 'x';
    }
    transport_.Receive(7, bytes);
    EXPECT_LE(server_.PendingBytes(7), kKissMaxPending);
    EXPECT_EQ(server_.PendingBytes(8), 10u);
  }
  transport_.Receive(8, body.substr(9) + "\xC0");
  ASSERT_FALSE(server_.KissFrames(1).empty());
  EXPECT_EQ(server_.KissFrames(1).back(), WithFcs(body));
}

}  // namespace
}  // namespace tonegate
