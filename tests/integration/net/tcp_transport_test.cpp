// TcpTransport over real loopback sockets.
#include "platform/net/tcp_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <tuple>

#include "support/event_loop.h"

namespace tonegate {
namespace {

using test::RunUntil;

class Events final : public TransportEvents {
 public:
  void ClientConnected(ConnectionId connection) override { Connected.push_back(connection); }
  void BytesReceived(ConnectionId connection, std::string_view bytes) override {
    Received[connection] += bytes;
  }
  void ClientGone(ConnectionId connection) override { Gone.push_back(connection); }

  std::vector<ConnectionId> Connected;
  std::map<ConnectionId, std::string> Received;
  std::vector<ConnectionId> Gone;
};

class TcpTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    transport_.SetEvents(&events_);
    ASSERT_TRUE(transport_.Listen("127.0.0.1", 0));
    port_ = transport_.ServerPort();
  }

  // A client that has been accepted, and its connection id.
  // Taken apart with std::tie: lambdas cannot capture structured bindings before Clang 16.
  std::pair<std::unique_ptr<QTcpSocket>, ConnectionId> Connect() {
    auto socket = std::make_unique<QTcpSocket>();
    const std::size_t before = events_.Connected.size();
    socket->connectToHost("127.0.0.1", port_);
    if (!RunUntil([&] { return events_.Connected.size() > before; })) return {nullptr, 0};
    return {std::move(socket), events_.Connected.back()};
  }

  Events events_;
  TcpTransport transport_;
  std::uint16_t port_ = 0;
};

TEST_F(TcpTransportTest, ConnectionsInOrderBytesBothWaysAndClose) {
  std::unique_ptr<QTcpSocket> a;
  ConnectionId idA = 0;
  std::tie(a, idA) = Connect();
  std::unique_ptr<QTcpSocket> b;
  ConnectionId idB = 0;
  std::tie(b, idB) = Connect();
  ASSERT_TRUE(a && b);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(transport_.Connections(), (std::vector<ConnectionId>{idA, idB}));

  a->write("hello ");
  a->write(std::string(100000, 'x').c_str());
  b->write("from b");
  ASSERT_TRUE(
      RunUntil([&] { return events_.Received[idA].size() == 100006 && events_.Received[idB] == "from b"; }));
  EXPECT_EQ(events_.Received[idA].substr(0, 7), "hello x");

  transport_.Send(idB, std::string_view("to b\0!", 6));
  transport_.Send(idA, "to a");
  QByteArray gotA;
  QByteArray gotB;
  ASSERT_TRUE(RunUntil([&] {
    gotA += a->readAll();
    gotB += b->readAll();
    return gotA.size() == 4 && gotB.size() == 6;
  }));
  EXPECT_EQ(gotA.toStdString(), "to a");
  EXPECT_EQ(gotB.toStdString(), std::string("to b\0!", 6));

  transport_.Close(idA);
  EXPECT_EQ(transport_.Connections(), std::vector<ConnectionId>{idB});
  // Closing is reported too, but only later from the event loop, and once.
  EXPECT_TRUE(events_.Gone.empty());
  ASSERT_TRUE(
      RunUntil([&] { return a->state() == QAbstractSocket::UnconnectedState && !events_.Gone.empty(); }));
  EXPECT_EQ(events_.Gone, std::vector<ConnectionId>{idA});
}

TEST_F(TcpTransportTest, PeerCloseIsReportedOnceAfterItsLastBytes) {
  std::unique_ptr<QTcpSocket> a;
  ConnectionId idA = 0;
  std::tie(a, idA) = Connect();
  std::unique_ptr<QTcpSocket> b;
  ConnectionId idB = 0;
  std::tie(b, idB) = Connect();
  ASSERT_TRUE(a && b);
  a->write("last words");
  a->disconnectFromHost();
  ASSERT_TRUE(RunUntil([&] { return !events_.Gone.empty(); }));
  EXPECT_EQ(events_.Received[idA], "last words");
  b->abort();
  ASSERT_TRUE(RunUntil([&] { return events_.Gone.size() == 2; }));
  EXPECT_EQ(events_.Gone, (std::vector<ConnectionId>{idA, idB}));
  EXPECT_TRUE(transport_.Connections().empty());
  // Nothing more is reported for them.
  std::unique_ptr<QTcpSocket> c;
  ConnectionId idC = 0;
  std::tie(c, idC) = Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(events_.Gone.size(), 2u);
}

TEST_F(TcpTransportTest, BindTakesAddressesAndHostNamesAndSaysWhyNot) {
  TcpTransport other;
  Events otherEvents;
  other.SetEvents(&otherEvents);
  // A port in use: the caller's "port is busy" applies.
  EXPECT_FALSE(other.Listen("127.0.0.1", port_));
  EXPECT_EQ(other.ListenFailure(), "");
  for (const char* nowhere : {"not an address", ""}) {
    EXPECT_FALSE(other.Listen(nowhere, 0)) << nowhere;
    EXPECT_NE(other.ListenFailure().find("cannot be resolved"), std::string::npos) << other.ListenFailure();
  }
  // Each accepted client is known by its address, an IPv4 client of a dual-stack socket as IPv4.
  const struct {
    const char* Bind;
    const char* Client;
    const char* Shown;
  } binds[] = {{"localhost", "127.0.0.1", "127.0.0.1"},
               {"0.0.0.0", "127.0.0.1", "127.0.0.1"},
               {"::", "127.0.0.1", "127.0.0.1"},
               {"::", "::1", "[::1]"}};
  for (const auto& b : binds) {
    ASSERT_TRUE(other.Listen(b.Bind, 0)) << b.Bind;
    EXPECT_EQ(other.ListenFailure(), "");
    QTcpSocket client;
    client.connectToHost(b.Client, other.ServerPort());
    const std::size_t before = otherEvents.Connected.size();
    ASSERT_TRUE(RunUntil([&] {
      return otherEvents.Connected.size() > before && client.state() == QAbstractSocket::ConnectedState;
    })) << b.Bind;
    EXPECT_EQ(other.PeerAddress(otherEvents.Connected.back()),
              std::string(b.Shown) + ":" + std::to_string(client.localPort()))
        << b.Bind << " " << b.Client;
  }
  EXPECT_EQ(other.PeerAddress(12345), "");
  transport_.StopListening();
  EXPECT_TRUE(other.Listen("127.0.0.1", port_));
}

// With every descriptor in use a waiting client cannot be taken; accepting pauses instead of
// waking the program at once for it again and again, and the client is taken once there is room.
TEST_F(TcpTransportTest, OutOfDescriptorsAcceptingPausesThenResumes) {
  // UBSan checks a type the first time a member is called on it, with a pipe of its own: let it
  // meet the listener's notifiers while descriptors are still there.
  QSocketNotifier(0, QSocketNotifier::Read).setEnabled(false);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  ::close(fillers.back());  // room for the client's own socket, none for the accepted one
  fillers.pop_back();

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool paused = RunUntil([&] { return transport_.AcceptPaused(); });
  const bool acceptedMeanwhile = !events_.Connected.empty();

  for (const int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(paused);
  EXPECT_FALSE(acceptedMeanwhile);
  EXPECT_TRUE(RunUntil([&] { return events_.Connected.size() == 1; }));
  EXPECT_FALSE(transport_.AcceptPaused());
  ::close(client);
}

TEST_F(TcpTransportTest, ClientThatStopsReadingIsDroppedOthersGetEverything) {
  // The stalled client is a plain socket with a small receive buffer that is never read.
  const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(stalled, 0);
  const int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(RunUntil([&] { return events_.Connected.size() == 1; }));
  const ConnectionId idStalled = events_.Connected.back();
  std::unique_ptr<QTcpSocket> reader;
  ConnectionId idReader = 0;
  std::tie(reader, idReader) = Connect();
  ASSERT_TRUE(reader);

  const std::string chunk(64 * 1024, 'k');
  std::size_t sent = 0;
  std::size_t received = 0;
  const auto drain = [&] { received += static_cast<std::size_t>(reader->readAll().size()); };
  // Keep sending to both, as a monitor feed would, until the stalled client is dropped.
  ASSERT_TRUE(RunUntil([&] {
    drain();
    if (!events_.Gone.empty() || sent >= (64u << 20)) return true;
    if (sent - received < (1u << 20)) {
      transport_.Send(idStalled, chunk);
      transport_.Send(idReader, chunk);
      sent += chunk.size();
    }
    return false;
  }));
  ASSERT_EQ(events_.Gone, std::vector<ConnectionId>{idStalled});
  EXPECT_EQ(transport_.Connections(), std::vector<ConnectionId>{idReader});
  ASSERT_TRUE(RunUntil([&] {
    drain();
    return received == sent;
  }));
  EXPECT_TRUE(events_.Gone.size() == 1);
  ::close(stalled);
}

}  // namespace
}  // namespace tonegate
