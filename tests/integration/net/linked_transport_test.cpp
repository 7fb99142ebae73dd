// The KISS server's transport with a serial link: a pseudo-terminal behind a symlink, or a
// serial device (here the slave of a pseudo-terminal the test holds), beside the TCP server.
#include "platform/net/linked_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <QCoreApplication>
#include <map>

#include "platform/net/tcp_transport.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

using test::RunUntil;
// Each test expects the link's connection id to appear as -1 in the event log, as in "connected
// -1".
constexpr ConnectionId kLink = LinkedTransport::kLinkConnection;

// Connects and disconnects go into one ordered log, so tests can check both order and count. Bytes
// are appended per connection, so data split across several reads is joined back together.
class Events final : public TransportEvents {
 public:
  void ClientConnected(ConnectionId connection) override { Log.push_back("connected " + std::to_string(connection)); }
  void BytesReceived(ConnectionId connection, std::string_view bytes) override { Received[connection] += bytes; }
  void ClientGone(ConnectionId connection) override { Log.push_back("gone " + std::to_string(connection)); }

  std::vector<std::string> Log;
  std::map<ConnectionId, std::string> Received;
};

// Keeps every message text in order and ignores its kind, so a test can check that exactly one
// message was shown.
class Messages final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

// Reads what is there within a short wait; the line is non-blocking.
std::string ReadSome(int fd, std::size_t wanted) {
  std::string bytes;
  // The loop stops once the wanted bytes have arrived, when poll waits 5 s with nothing to read,
  // or when read returns 0 or an error. A short result therefore means the bytes never came, and
  // the caller's comparison reports it.
  while (bytes.size() < wanted) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void WriteAll(int fd, std::string_view bytes) {
  // An ASSERT inside a void helper returns only from the helper, but a short or failed write still
  // marks the test as failed.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A client on the far side of a line, in raw mode as serial KISS programs put it.
int OpenClient(const std::string& path) {
  // O_NOCTTY stops the line from becoming the test process's controlling terminal. cfmakeraw turns
  // off echo and CR/NL translation, so KISS bytes pass through unchanged. If open fails, the
  // negative descriptor is returned and callers assert on it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

class LinkedTransportTest : public testing::Test {
 protected:
  // tcp_ and messages_ are declared before transport_, so they already exist when its constructor
  // takes them.
  void SetUp() override { transport_.SetEvents(&events_); }

  // Each test gets its own temporary folder, and the link path is kiss0 inside it.
  test::TempDir dir_{"kiss-link"};
  std::string link_ = (dir_ / "kiss0").string();
  TcpTransport tcp_;
  Messages messages_;
  LinkedTransport transport_{tcp_, messages_};
  Events events_;
};

TEST_F(LinkedTransportTest, PtyBehindASymlinkCarriesBytesBothWaysAsOneMoreConnection) {
  // A falsy result from OpenLink means no error; other tests compare the error text it returns.
  ASSERT_FALSE(transport_.OpenLink(link_));
  const std::string pty = transport_.Link().PtyName();
  EXPECT_EQ(std::filesystem::read_symlink(link_), pty);
  // Port 0 lets the system choose a port. The link is listed as a connection even though no TCP
  // client exists.
  ASSERT_TRUE(transport_.Listen("127.0.0.1", 0));
  EXPECT_EQ(transport_.Connections(), std::vector<ConnectionId>{kLink});
  // The connect event is delivered from the event loop, so the test has to run the loop before
  // checking it.
  ASSERT_TRUE(RunUntil([&] { return !events_.Log.empty(); }));
  EXPECT_EQ(events_.Log, std::vector<std::string>{"connected -1"});

  const int client = OpenClient(link_);
  ASSERT_GE(client, 0);
  // The length is given explicitly because the literal contains a 0x00 byte. The C0 and DB DC
  // bytes check that framing bytes are not altered.
  const std::string frame("\xC0\x00hello\xDB\xDC\xC0", 10);
  WriteAll(client, frame);
  ASSERT_TRUE(RunUntil([&] { return events_.Received[kLink].size() == frame.size(); }));
  EXPECT_EQ(events_.Received[kLink], frame);
  // The client gets back exactly these 10 bytes, so nothing it wrote was echoed and nothing was
  // translated.
  transport_.Send(kLink, frame);
  EXPECT_EQ(ReadSome(client, frame.size()), frame) << "no echo, no translation";
  ::close(client);

  transport_.CloseLink();
  // symlink_status looks at the link itself rather than its target, so this checks that the link
  // was removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_)));
  EXPECT_TRUE(transport_.Connections().empty());
  ASSERT_TRUE(RunUntil([&] { return events_.Log.size() == 2; }));
  EXPECT_EQ(events_.Log.back(), "gone -1");
}

TEST_F(LinkedTransportTest, AStaleLinkIsReplacedAndAnythingElseIsLeftAlone) {
  // A symlink whose target pty is gone is treated as stale, and OpenLink replaces it.
  std::filesystem::create_symlink("/dev/pts/tonegate-gone", link_);
  ASSERT_FALSE(transport_.OpenLink(link_));
  EXPECT_EQ(std::filesystem::read_symlink(link_), transport_.Link().PtyName());
  transport_.CloseLink();

  test::WriteFile(link_, "my notes");
  EXPECT_EQ(transport_.OpenLink(link_), link_ + " exists and is not a symbolic link");
  EXPECT_EQ(test::ReadFile(link_), "my notes");
  EXPECT_TRUE(transport_.Connections().empty());

  // A setting is either a path for a pty link or device:speed. The speed is rejected before the
  // device is opened, so a missing /dev/ttyUSB7 is never reported.
  const std::pair<std::string, std::string> cases[] = {
      {(dir_ / "no-such-folder/kiss0").string(), (dir_ / "no-such-folder/kiss0").string() + ": No such file or directory"},
      {"/dev/tonegate-no-such-tty:9600", "/dev/tonegate-no-such-tty: No such file or directory"},
      {"/dev/null:9600", "/dev/null: Inappropriate ioctl for device"},
      {"/dev/ttyUSB7:12345", "unsupported speed 12345"},
  };
  for (const auto& [setting, error] : cases) EXPECT_EQ(transport_.OpenLink(setting), error) << setting;
}

TEST_F(LinkedTransportTest, LinkOwnedByAnotherProgramIsNotRemoved) {
  ASSERT_FALSE(transport_.OpenLink(link_));
  std::filesystem::remove(link_);
  // Once the path points somewhere else, CloseLink leaves it alone.
  std::filesystem::create_symlink("/dev/pts/someone-else", link_);
  transport_.CloseLink();
  EXPECT_EQ(std::filesystem::read_symlink(link_), "/dev/pts/someone-else");
}

TEST_F(LinkedTransportTest, ClosingTheLinkConnectionRestartsTheHostAndALostDeviceIsReported) {
  // A serial device: the slave of a pseudo-terminal whose master plays the far end.
  const int far = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(far, 0);
  // grantpt and unlockpt must succeed before the slave named by ptsname can be opened.
  ASSERT_EQ(::grantpt(far), 0);
  ASSERT_EQ(::unlockpt(far), 0);
  const std::string device = ::ptsname(far);
  // With device:speed the existing device is opened and no pty is created, so PtyName is empty.
  ASSERT_FALSE(transport_.OpenLink(device + ":19200"));
  EXPECT_TRUE(transport_.Link().PtyName().empty());
  ASSERT_TRUE(RunUntil([&] { return events_.Log.size() == 1; }));
  termios tio{};
  ::tcgetattr(far, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(far, TCSANOW, &tio);
  // The master is set to raw mode first, so "abc" reaches the slave byte for byte.
  WriteAll(far, "abc");
  ASSERT_TRUE(RunUntil([&] { return events_.Received[kLink] == "abc"; }));

  // Closing the link connection keeps the line open and restarts the host, which is reported as
  // gone and then connected again.
  transport_.Close(kLink);
  EXPECT_EQ(transport_.Connections(), std::vector<ConnectionId>{kLink}) << "the line stays open";
  ASSERT_TRUE(RunUntil([&] { return events_.Log.size() == 3; }));
  EXPECT_EQ(events_.Log, (std::vector<std::string>{"connected -1", "gone -1", "connected -1"}));

  // The far end goes away: one message, the connection is gone, nothing else is touched.
  ::close(far);
  // After the master closes, reads on the slave fail with EIO. That gives one message naming the
  // full setting and one gone event.
  ASSERT_TRUE(RunUntil([&] { return events_.Log.size() == 4; }));
  EXPECT_EQ(events_.Log.back(), "gone -1");
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{"KISS link " + device + ":19200 failed: Input/output error"});
  EXPECT_TRUE(transport_.Connections().empty());
}

TEST_F(LinkedTransportTest, OutputNobodyReadsIsBounded) {
  ASSERT_FALSE(transport_.OpenLink(link_));
  const std::string block(1024, 'x');
  // About 1 MB is queued before any client has opened the line.
  for (int i = 0; i < 1000; ++i) transport_.Send(kLink, block);
  const int client = OpenClient(link_);
  ASSERT_GE(client, 0);
  // Everything that reaches the client, with the event loop flushing what waited.
  std::string waiting;
  // The loop ends after three 100 ms polls in a row with no data. Each pass runs the event loop so
  // the transport can flush what it had queued.
  for (int quiet = 0; quiet < 3;) {
    QCoreApplication::processEvents();
    pollfd p{client, POLLIN, 0};
    char buffer[4096];
    const ssize_t n = ::poll(&p, 1, 100) > 0 ? ::read(client, buffer, sizeof buffer) : 0;
    quiet = n > 0 ? 0 : quiet + 1;
    if (n > 0) waiting.append(buffer, static_cast<std::size_t>(n));
  }
  // More than half the bound must get through, but no more than the bound plus 64 KiB held by the
  // pty itself.
  EXPECT_GT(waiting.size(), SerialLink::kMaxUnsentBytes / 2);
  EXPECT_LE(waiting.size(), SerialLink::kMaxUnsentBytes + 64 * 1024) << "the pty's own buffer, then our bound";
  ::close(client);
}

}  // namespace
}  // namespace tonegate
