#include <gtest/gtest.h>

#include "ax25/frame_codec.h"
#include "host/agw_server.h"
#include "link/link_layer.h"
#include "support/host_fixture.h"

// Connected mode: the AGWPE requests against the real link layer, and its events as notifications.

namespace tonegate {
namespace {

using namespace std::string_literals;

std::string Field(const std::string& call) {
  std::string field = call;
  field.resize(10, '\0');
  return field;
}

std::string ClientFrame(std::uint8_t port, char kind, const std::string& from, const std::string& to,
                        const std::string& data = "") {
  return std::string(1, static_cast<char>(port)) + "\0\0\0"s + kind + "\0\0\0"s + Field(from) + Field(to) +
         static_cast<char>(data.size() & 0xFF) + static_cast<char>(data.size() >> 8) + "\0\0\0\0\0\0"s + data;
}

// What the server sends, written out field by field.
std::string Sent(std::uint8_t port, char kind, std::uint8_t pid, const std::string& fromField,
                 const std::string& toField, const std::string& data) {
  return std::string(1, static_cast<char>(port)) + "\0\0\0"s + kind + "\0"s + static_cast<char>(pid) + "\0"s +
         Field(fromField) + Field(toField) + static_cast<char>(data.size() & 0xFF) +
         static_cast<char>(data.size() >> 8) + "\0\0\0\0\0\0"s + data;
}

std::string Sabm(const std::string& path) {
  return BuildFrame("", path, 0, 0, 0, kClassU, kKindSABM, 1, 1);
}

class AgwLinkTest : public testing::Test, protected HostFixture {
 protected:
  AgwLinkTest() : server_(Config, transport_, link_, Gate, Roster, Clock), link_(Config, Clock, server_, {}) {
    transport_.SetEvents(&server_);
    transport_.Connect(5);
  }

  void Hear(int channel, const std::string& frame) {
    link_.ReceiveLinkFrame(channel, frame, DecodeFrame(frame));
  }

  // N0CALL on channel A connected to N1CALL-5 for client 5.
  void Connect() {
    transport_.Receive(5, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
    link_.Session(1, 0).OutQueue.clear();
    Hear(1, BuildFrame("", "N0CALL,N1CALL-5", 0, 0, 0, kClassU, kKindUA, 1, 0));
    transport_.Take(5);
  }

  FakeTransport transport_;
  AgwServer server_;
  LinkLayer link_;
};

TEST_F(AgwLinkTest, ConnectSendsSabmAndUaBringsTheNotification) {
  transport_.Receive(5, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5), "");
  EXPECT_EQ(link_.Session(1, 0).OutQueue, FrameList{Sabm("N1CALL-5,N0CALL")});
  EXPECT_EQ(link_.Session(1, 0).Owner, 5);

  Hear(1, BuildFrame("", "N0CALL,N1CALL-5", 0, 0, 0, kClassU, kKindUA, 1, 0));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'C', 0, "N1CALL-5", "N0CALL", "*** CONNECTED With Station N1CALL-5\r\0"s));
}

TEST_F(AgwLinkTest, ConnectOnChannelBAndOnPort255) {
  transport_.Receive(5, ClientFrame(1, 'C', "N0CALL", "N1CALL"));
  EXPECT_EQ(link_.ActiveSessionCount(1) + link_.ActiveSessionCount(2), 0);

  Config.DualChan = true;
  transport_.Receive(5, ClientFrame(1, 'C', "N0CALL", "N1CALL"));
  EXPECT_EQ(link_.ActiveSessionCount(2), 1);
  Hear(2, BuildFrame("", "N0CALL,N1CALL", 0, 0, 0, kClassU, kKindUA, 1, 0));
  EXPECT_EQ(transport_.Take(5),
            Sent(1, 'C', 0, "N1CALL", "N0CALL", "*** CONNECTED With Station N1CALL\r\0"s));

  // Port 255 and 'c' (connect with a PID) connect on the first channel like 'C' on port 0.
  for (const char kind : {'C', 'c'}) {
    const std::string remote = kind == 'C' ? "N2CALL" : "N3CALL";
    transport_.Receive(5, ClientFrame(255, kind, "N0CALL", remote));
    ASSERT_TRUE(link_.FindSessionByCalls(1, "N0CALL-0", remote + "-0")) << kind;
    Hear(1, BuildFrame("", "N0CALL," + remote, 0, 0, 0, kClassU, kKindUA, 1, 0));
    EXPECT_EQ(transport_.Take(5),
              Sent(0, 'C', 0, remote, "N0CALL", "*** CONNECTED With Station " + remote + "\r\0"s));
  }
  transport_.Receive(5, ClientFrame(255, 'y', "", ""));
  EXPECT_EQ(transport_.Take(5), Sent(255, 'y', 0, "", "", "\0\0\0\0"s));
}

TEST_F(AgwLinkTest, RegisteredCallReceivesIncomingLinks) {
  transport_.Connect(6);
  transport_.Receive(5, ClientFrame(0, 'X', "N0CALL", ""));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'X', 0, "N0CALL", "", "\x01"s));
  transport_.Receive(6, ClientFrame(255, 'X', "N0CALL-0", ""));
  EXPECT_EQ(transport_.Take(6), Sent(0, 'X', 0, "N0CALL", "", "\x00"s));
  transport_.Receive(6, ClientFrame(0, 'X', "n0call-2", ""));
  EXPECT_EQ(transport_.Take(6), Sent(0, 'X', 0, "n0call-2", "", "\x01"s));

  Hear(1, Sabm("N0CALL,N2CALL-3"));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'C', 0, "N2CALL-3", "N0CALL", "*** CONNECTED To Station N2CALL-3\r\0"s));
  EXPECT_EQ(transport_.Take(6), "");

  // A remote DISC ends it with the remote named.
  Hear(1, BuildFrame("", "N0CALL,N2CALL-3", 0, 0, 0, kClassU, kKindDISC, 1, 1));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'd', 0, "N2CALL-3", "N0CALL", "*** DISCONNECTED From Station N2CALL-3\r\0"s));

  // Another client cannot take the registration away; its holder can, in any letter case.
  transport_.Receive(6, ClientFrame(0, 'x', "N0CALL", ""));
  EXPECT_EQ(transport_.Take(6), "");
  EXPECT_EQ(link_.OwnerOfCall("N0CALL"), 5);
  transport_.Receive(5, ClientFrame(0, 'x', "n0call", ""));
  EXPECT_EQ(transport_.Take(5), "");
  Hear(1, Sabm("N0CALL,N2CALL-4"));
  EXPECT_EQ(transport_.Take(5), "");
  EXPECT_EQ(link_.ActiveSessionCount(1), 0);

  // Client 6's lower-case registration answers a remote station's upper-case address.
  Hear(1, Sabm("N0CALL-2,N2CALL-4"));
  EXPECT_EQ(transport_.Take(6),
            Sent(0, 'C', 0, "N2CALL-4", "N0CALL-2", "*** CONNECTED To Station N2CALL-4\r\0"s));
}

TEST_F(AgwLinkTest, ReceivedDataReachesTheClientIn250BytePieces) {
  Connect();
  std::string data(600, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  Hear(1, BuildFrame(data, "N0CALL,N1CALL-5", 0xF0, 0, 0, kClassI, kKindI, 0, 1));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'D', 0xF0, "N1CALL-5", "N0CALL", data.substr(0, 250)) +
                                    Sent(0, 'D', 0xF0, "N1CALL-5", "N0CALL", data.substr(250, 250)) +
                                    Sent(0, 'D', 0xF0, "N1CALL-5", "N0CALL", data.substr(500)));

  server_.LinkData(5, 2, 0xCF, "", "N1CALL-5,N0CALL-0");
  server_.LinkData(5, 1, 0xCC, std::string(250, 'z'), "N1CALL-5,N0CALL");
  EXPECT_EQ(transport_.Take(5), Sent(1, 'D', 0xCF, "N1CALL-5", "N0CALL", "") +
                                    Sent(0, 'D', 0xCC, "N1CALL-5", "N0CALL", std::string(250, 'z')));
}

TEST_F(AgwLinkTest, DataRequestGoesOutAsIFrame) {
  Connect();
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", "hello"));
  EXPECT_EQ(link_.Session(1, 0).OutQueue,
            FrameList{BuildFrame("hello", "N1CALL-5,N0CALL", 0xF0, 0, 0, kClassI, kKindI, 1, 1)});
  // No link between these calls: dropped without an answer.
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N9CALL", "lost"));
  EXPECT_EQ(transport_.Take(5), "");
}

// Link data goes out in I frames of at most PacLen bytes; on a FEC channel each must fit a block.
TEST(AgwLinkDataTest, LinkDataMustFitTheChannelsFrames) {
  const struct {
    bool Fec;
    std::uint16_t PacLen;
    std::size_t Length;
    std::size_t Frames;  // I frames queued; 0 when refused
  } cases[] = {
      {false, 2048, 5000, 3}, {true, 256, 1000, 4},
      {true, 2048, 493, 1},  // with two addresses, control, PID and FCS 511 bytes, the most a block takes
      {true, 2048, 494, 0},   {true, 2048, 5000, 0},
  };
  for (const auto& c : cases) {
    HostFixture host;
    host.Config.Channel[1].ModemClass = c.Fec ? ModemFamily::kFec : ModemFamily::kAfsk;
    host.Config.Channel[1].PacLen = c.PacLen;
    host.Config.Channel[1].Maxframe = 7;
    // The server is built before the link layer it uses, as in the engine.
    struct Station {
      explicit Station(HostFixture& host)
          : server(host.Config, transport, link, host.Gate, host.Roster, host.Clock),
            link(host.Config, host.Clock, server, {}) {
        transport.SetEvents(&server);
        transport.Connect(5);
      }
      FakeTransport transport;
      AgwServer server;
      LinkLayer link;
    } s(host);
    s.transport.Receive(5, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
    s.link.Session(1, 0).OutQueue.clear();
    const std::string ua = BuildFrame("", "N0CALL,N1CALL-5", 0, 0, 0, kClassU, kKindUA, 1, 0);
    s.link.ReceiveLinkFrame(1, ua, DecodeFrame(ua));

    s.transport.Receive(5, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", std::string(c.Length, 'x')));
    const std::string name =
        std::to_string(c.PacLen) + (c.Fec ? " FEC " : " AFSK ") + std::to_string(c.Length);
    EXPECT_EQ(s.link.Session(1, 0).OutQueue.size(), c.Frames) << name;
    EXPECT_EQ(host.Display.Notices.size(), c.Frames == 0 ? 1u : 0u) << name;
    if (c.Frames == 0 && !host.Display.Notices.empty()) {
      EXPECT_NE(host.Display.Notices[0].find("too long for the FEC mode's block"), std::string::npos)
          << host.Display.Notices[0];
    }
  }
}

TEST_F(AgwLinkTest, DisconnectWithAndWithoutLink) {
  // Without a link the answer names the remote station, as the notice of a link that ended does.
  transport_.Receive(5, ClientFrame(0, 'd', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED From Station N1CALL-5\r\0"s));

  Connect();
  transport_.Receive(5, ClientFrame(0, 'd', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED From Station N1CALL-5\r\0"s));
  EXPECT_EQ(link_.Session(1, 0).State, kStateFree);
  EXPECT_EQ(link_.Session(1, 0).OutQueue,
            FrameList{BuildFrame("", "N1CALL-5,N0CALL", 0, 0, 0, kClassU, kKindDISC, 1, 1)});
}

TEST_F(AgwLinkTest, OutstandingCounts) {
  transport_.Receive(5, ClientFrame(0, 'Y', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5), "");
  transport_.Receive(5, ClientFrame(0, 'y', "", ""));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'y', 0, "", "", "\0\0\0\0"s));

  // Data given while the SABM is still unanswered waits in the link's queue.
  transport_.Receive(5, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
  transport_.Receive(5, ClientFrame(0, 'C', "N0CALL", "N2CALL"));
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", "one"));
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", "two"));
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N2CALL", "three"));
  transport_.Receive(5, ClientFrame(0, 'Y', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'Y', 0, "N0CALL", "N1CALL-5", "\x02\0\0\0"s));
  transport_.Receive(5, ClientFrame(0, 'y', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'y', 0, "", "", "\x03\0\0\0"s));

  // 'y' counts the client's own unproto frames until they have been played, and only its own.
  transport_.Connect(6);
  transport_.Receive(
      5, ClientFrame(0, 'M', "N0CALL", "APRS", "one") + ClientFrame(0, 'M', "N0CALL", "APRS", "two"));
  transport_.Receive(6, ClientFrame(0, 'M', "N6CALL", "APRS", "six"));
  transport_.Receive(5, ClientFrame(0, 'y', "", ""));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'y', 0, "", "", "\x05\0\0\0"s));
  transport_.Receive(6, ClientFrame(0, 'y', "", ""));
  EXPECT_EQ(transport_.Take(6), Sent(0, 'y', 0, "", "", "\x01\0\0\0"s));
  Queues[1].TakeNext();
  Queues[1].FrameModulated(1);
  transport_.Receive(5, ClientFrame(0, 'y', "", ""));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'y', 0, "", "", "\x05\0\0\0"s));  // taken, not yet played
  Queues[1].TakePlayed(1);
  transport_.Receive(5, ClientFrame(0, 'y', "", ""));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'y', 0, "", "", "\x04\0\0\0"s));
}

TEST_F(AgwLinkTest, LinksBelongToTheClientThatMadeThem) {
  Connect();  // client 5's link from N0CALL to N1CALL-5
  transport_.Connect(6);
  const FrameList queued = link_.Session(1, 0).OutQueue;

  // Another client can neither send on the link, nor ask about it, nor end it; its 'd' is
  // answered as for a link that does not exist, and the owner hears nothing of it.
  transport_.Receive(6, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", "intruder") +
                            ClientFrame(0, 'Y', "N0CALL", "N1CALL-5") +
                            ClientFrame(0, 'd', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(link_.Session(1, 0).OutQueue, queued);
  EXPECT_EQ(link_.Session(1, 0).State, kStateLink);
  EXPECT_EQ(transport_.Take(6),
            Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED From Station N1CALL-5\r\0"s));
  EXPECT_EQ(transport_.Take(5), "");
  EXPECT_EQ(Display.Notices.size(), 1u);  // the refused data is told

  // Nor can it open a link of its own between the same calls.
  transport_.Receive(6, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(6),
            Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED From Station N1CALL-5\r\0"s));
  EXPECT_EQ(link_.ActiveSessionCount(1), 1);
  EXPECT_EQ(link_.Session(1, 0).Owner, 5);

  // The owner asks with the calls in either order and gets the calls as it gave them.
  transport_.Receive(5, ClientFrame(0, 'D', "N0CALL", "N1CALL-5", "mine"));
  transport_.Receive(5,
                     ClientFrame(0, 'Y', "N0CALL", "N1CALL-5") + ClientFrame(0, 'Y', "N1CALL-5", "N0CALL"));
  EXPECT_EQ(transport_.Take(5), Sent(0, 'Y', 0, "N0CALL", "N1CALL-5", "\x01\0\0\0"s) +
                                    Sent(0, 'Y', 0, "N1CALL-5", "N0CALL", "\x01\0\0\0"s));

  // Its 'd' ends the link; the notice goes to it alone.
  transport_.Receive(5, ClientFrame(0, 'd', "N0CALL", "N1CALL-5"));
  EXPECT_EQ(transport_.Take(5),
            Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED From Station N1CALL-5\r\0"s));
  EXPECT_EQ(transport_.Take(6), "");
  EXPECT_EQ(link_.ActiveSessionCount(1), 0);
}

TEST_F(AgwLinkTest, ConnectViaDigipeaters) {
  const std::string fields = "WIDE1-1\0\0\0"s + "WIDE2-2\0\0\0"s;
  const std::string refused[] = {"", "\x00"s + fields, "\x08"s + std::string(80, 'W'),
                                 "\x02"s + fields.substr(0, 19)};
  for (const std::string& data : refused) {
    transport_.Receive(5, ClientFrame(0, 'v', "N0CALL", "N1CALL-5", data));
    EXPECT_EQ(link_.ActiveSessionCount(1), 0) << testing::PrintToString(data);
  }

  transport_.Receive(5, ClientFrame(0, 'v', "N0CALL", "N1CALL-5", "\x02"s + fields));
  EXPECT_EQ(link_.Session(1, 0).OutQueue, FrameList{Sabm("N1CALL-5,N0CALL,WIDE1-1,WIDE2-2")});
  EXPECT_EQ(link_.Session(1, 0).DigiPath, "WIDE2-2,WIDE1-1");

  // Empty fields are skipped, a repeated mark is not part of the call.
  transport_.Receive(5,
                     ClientFrame(0, 'v', "N0CALL", "N3CALL",
                                 "\x03"s + std::string(10, '\0') + "RELAY*\0\0\0\0"s + "WIDE\0\0\0\0\0\0"s));
  EXPECT_EQ(link_.Session(1, 1).OutQueue, FrameList{Sabm("N3CALL,N0CALL,RELAY,WIDE")});
}

TEST_F(AgwLinkTest, RetryOutNotification) {
  Config.Channel[1].Retries = 2;
  Config.Channel[1].FrackTime = 1;
  transport_.Receive(5, ClientFrame(0, 'C', "N0CALL", "N1CALL-5"));
  std::string sent;
  for (int tick = 0; tick < 100 && sent.empty(); ++tick) {
    link_.Session(1, 0).OutQueue.clear();
    link_.LinkTick(PerChannel<bool>{});
    sent = transport_.Take(5);
  }
  EXPECT_EQ(sent, Sent(0, 'd', 0, "N1CALL-5", "N0CALL", "*** DISCONNECTED RETRYOUT With N1CALL-5\r\0"s));
}

TEST_F(AgwLinkTest, DepartedClientLosesItsLinksAndNotifications) {
  transport_.Receive(5, ClientFrame(0, 'X', "N0CALL-1", ""));
  Connect();
  transport_.Disconnect(5);
  EXPECT_EQ(link_.ActiveSessionCount(1), 0);
  EXPECT_EQ(link_.OwnerOfCall("N0CALL-1"), kNoOwner);
  // The remote station is told the link has ended.
  EXPECT_EQ(link_.Session(1, 0).OutQueue,
            FrameList{BuildFrame("", "N1CALL-5,N0CALL", 0, 0, 0, kClassU, kKindDISC, 1, 1)});

  server_.LinkConnected(5, 1, kConnectedOutgoing, "N1CALL,N0CALL");
  server_.LinkDisconnected(5, 1, kDisconnectedRemote, "N1CALL,N0CALL");
  server_.LinkData(5, 1, 0xF0, "x", "N1CALL,N0CALL");
  EXPECT_EQ(transport_.Take(5), "");
}

}  // namespace
}  // namespace tonegate
