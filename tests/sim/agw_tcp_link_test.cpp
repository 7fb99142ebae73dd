// Two engines on a simulated radio channel, each with its AGWPE server on a real TCP socket, and
// an AGWPE client on each side: a connected-mode link carries 10 kB each way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include "host/agw_frame.h"
#include "platform/net/tcp_transport.h"
#include "support/event_loop.h"
#include "support/radio_sim.h"

namespace tonegate::test {
namespace {

constexpr const char* kStation = "[Modem]\nModemType1=1\n[AX25_A]\nPersist=255\n[AGWHost]\nPort=0\n";

// The AGWPE frames of one kind a client has received so far, as (call from, data).
std::vector<std::pair<std::string, std::string>> AgwFrames(const std::string& stream, char kind) {
  std::vector<std::pair<std::string, std::string>> frames;
  std::size_t at = 0;
  while (at + kAgwHeaderLength <= stream.size()) {
    const std::size_t length = static_cast<unsigned char>(stream[at + 28]) + 256u * static_cast<unsigned char>(stream[at + 29]);
    if (stream[at + 4] == kind) {
      frames.emplace_back(AgwFieldText(stream.substr(at + 8, kAgwCallLength)),
                          stream.substr(at + kAgwHeaderLength, length));
    }
    at += kAgwHeaderLength + length;
  }
  return frames;
}

std::string Payload(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string data;
  for (const auto& frame : frames) data += frame.second;
  return data;
}

std::string Pattern(std::size_t length, int seed) {
  std::string data;
  for (std::size_t i = 0; i < length; ++i) data += static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return data;
}

// A client of one station's AGWPE server over loopback TCP.
class Client {
 public:
  explicit Client(const TcpTransport& server) {
    socket_.connectToHost("127.0.0.1", server.ServerPort());
    connected_ = socket_.waitForConnected(10000);
  }
  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
  }
  // Everything received so far.
  const std::string& Stream() {
    const QByteArray bytes = socket_.readAll();
    stream_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return stream_;
  }

 private:
  QTcpSocket socket_;
  bool connected_ = false;
  std::string stream_;
};

TEST(AgwTcpLinkTest, ConnectedModeLinkCarriesDataBothWays) {
  TcpTransport serverA;
  TcpTransport serverB;
  RadioSim radio(kStation, kStation, &serverA, &serverB);
  Client a(serverA);
  Client b(serverB);
  ASSERT_TRUE(a.Connected() && b.Connected());
  // Steps the radio and lets the sockets move bytes.
  const auto run = [&](const std::function<bool()>& done, double seconds) {
    return radio.RunUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        seconds);
  };
  a.Send(AgwFrame(0, 'X', 0, "N0CALL", "", ""));
  a.Send(AgwFrame(0, 'm', 0, "", "", ""));
  b.Send(AgwFrame(0, 'C', 0xF0, "N1CALL", "N0CALL", ""));

  std::string streamA;
  std::string streamB;
  const auto collect = [&] {
    streamA = a.Stream();
    streamB = b.Stream();
  };
  ASSERT_TRUE(run([&] { collect(); return !AgwFrames(streamB, 'C').empty(); }, 30));
  EXPECT_EQ(AgwFrames(streamB, 'C')[0], std::make_pair(std::string("N0CALL"), std::string("*** CONNECTED With Station N0CALL\r\0", 35)));
  ASSERT_FALSE(AgwFrames(streamA, 'C').empty());
  EXPECT_EQ(AgwFrames(streamA, 'C')[0].second, std::string("*** CONNECTED To Station N1CALL\r\0", 33));

  const std::string fromA = Pattern(10000, 1);
  const std::string fromB = Pattern(10000, 2);
  for (std::size_t at = 0; at < fromA.size(); at += 200) {
    a.Send(AgwFrame(0, 'D', 0xF0, "N0CALL", "N1CALL", fromA.substr(at, 200)));
    b.Send(AgwFrame(0, 'D', 0xF0, "N1CALL", "N0CALL", fromB.substr(at, 200)));
  }
  ASSERT_TRUE(run(
      [&] {
        collect();
        return Payload(AgwFrames(streamA, 'D')).size() >= fromB.size() &&
               Payload(AgwFrames(streamB, 'D')).size() >= fromA.size();
      },
      600));
  EXPECT_EQ(Payload(AgwFrames(streamA, 'D')), fromB);
  EXPECT_EQ(Payload(AgwFrames(streamB, 'D')), fromA);
  // The monitoring client saw the traffic heard and sent.
  EXPECT_FALSE(AgwFrames(streamA, 'I').empty());
  EXPECT_FALSE(AgwFrames(streamA, 'S').empty());
  EXPECT_FALSE(AgwFrames(streamA, 'T').empty());
  EXPECT_TRUE(AgwFrames(streamB, 'I').empty());  // B's client never asked for monitoring

  b.Send(AgwFrame(0, 'd', 0xF0, "N1CALL", "N0CALL", ""));
  ASSERT_TRUE(run([&] { collect(); return !AgwFrames(streamB, 'd').empty(); }, 1));
  EXPECT_EQ(AgwFrames(streamB, 'd').back().second, std::string("*** DISCONNECTED From Station N0CALL\r\0", 38));
  ASSERT_TRUE(run([&] { collect(); return !AgwFrames(streamA, 'd').empty(); }, 30));
  EXPECT_EQ(AgwFrames(streamA, 'd')[0].second, std::string("*** DISCONNECTED From Station N1CALL\r\0", 38));
}

}  // namespace
}  // namespace tonegate::test
