// CAT PTT for real: an engine keys Hamlib's dummy radio behind rigctld, started here on
// loopback, and rigctld's own answer says whether the radio transmits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ax25/frame_codec.h"
#include "platform/ptt/ptt_controller.h"
#include "support/radio_sim.h"

// Passed to posix_spawnp, so rigctld inherits the test's environment.
extern char** environ;

namespace tonegate {
namespace {

// Returns a connected socket that the caller must close, or -1 after closing the failed one.
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Binding to port 0 lets the kernel choose a free port, which is read back with getsockname before
// the socket is closed.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class NoMessages final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override { ADD_FAILURE() << "message: " << text; }
};

class RigPttTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string portText = std::to_string(port_);
    // Model 1 is Hamlib's dummy radio, -P RIG makes PTT go through the rig, and -T/-t bind rigctld
    // to loopback on the chosen port.
    const char* argv[] = {"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", portText.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&rigctld_, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ), 0)
        << "rigctld (Debian libhamlib-utils) must be installed";
    // Started: it accepts connections. A bounded wait for a process we started.
    for (int attempt = 0; attempt < 200 && ::waitpid(rigctld_, nullptr, WNOHANG) == 0; ++attempt) {
      if (const int fd = Connect(port_); fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "rigctld did not start";
  }
  void TearDown() override {
    // rigctld_ stays -1 when spawning failed, so there is nothing to kill or reap.
    if (rigctld_ <= 0) return;
    ::kill(rigctld_, SIGTERM);
    ::waitpid(rigctld_, nullptr, 0);
  }

  // rigctld's answer to "t": "1" while the radio transmits, "0" otherwise.
  std::string RadioPtt() const {
    // Each question uses a fresh connection and reads the answer up to its newline. A short write
    // leaves the answer empty.
    const int fd = Connect(port_);
    if (fd < 0) return "no connection";
    const std::string request = "t\n";
    std::string answer;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char c = 0;
      while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
  }

  // Chosen when the fixture is built, before SetUp hands it to rigctld.
  std::uint16_t port_ = FreePort();
  pid_t rigctld_ = -1;
};

TEST_F(RigPttTest, RadioTransmitsDuringTheTransmissionOnly) {
  const std::string port = std::to_string(port_);
  NoMessages messages;
  // Two PTT names, both pointing at the same rigctld.
  for (const std::string& ptt : {"RIGCTLD:127.0.0.1:" + port, "RIG:2:127.0.0.1:" + port}) {
    SCOPED_TRACE(ptt);
    PttController controller(messages);
    test::TestStation s("rig-ptt", "[Modem]\nModemType1=1\nDCDThreshold=0\n[Init]\nPTT=" + ptt + "\n[AX25_A]\nPersist=255\n",
                        nullptr, &controller);
    s.Tnc.Start();
    ASSERT_TRUE(controller.PttPortOpen());
    EXPECT_EQ(RadioPtt(), "0");

    const std::string frame = BuildFrame("hello", "APRS,N0CALL", 0xF0, 0, 0, kClassU, kKindUI, 0, 1);
    for (int round = 0; round < 2; ++round) {
      s.Tnc.TxList(1).push_back(frame);
      for (int i = 0; i < 20 && !s.Sound.PlaybackOpen[1]; ++i) s.Sound.CaptureSilence();
      ASSERT_TRUE(s.Sound.PlaybackOpen[1]);
      EXPECT_EQ(RadioPtt(), "1") << "keyed before the first buffer plays";
      // In the second round the loop leaves while the radio is keyed, so Shutdown below interrupts
      // a transmission.
      if (round == 1) break;
      while (s.Sound.PlaybackOpen[1] && !s.Sound.Queued[1].empty()) s.Sound.PlayOne(1);
      EXPECT_FALSE(s.Sound.PlaybackOpen[1]);
      EXPECT_EQ(RadioPtt(), "0") << "released after the last buffer";
    }
    // Shut down in the middle of the second transmission.
    s.Tnc.Shutdown();
    EXPECT_EQ(RadioPtt(), "0");
  }
}

TEST_F(RigPttTest, ClosingReleasesTheRadioEvenWhenBothChannelsKeyedIt) {
  NoMessages messages;
  PttController ptt(messages);
  ptt.OpenPttPort({"RIGCTLD:127.0.0.1:" + std::to_string(port_), true, false});
  ASSERT_TRUE(ptt.PttPortOpen());
  ptt.PttOn(1);
  ptt.PttOn(2);
  ptt.PttOff(1);
  // The rig stays keyed while any channel still transmits.
  EXPECT_EQ(RadioPtt(), "1") << "channel B still transmits";
  ptt.ClosePttPort();
  EXPECT_EQ(RadioPtt(), "0");
}

TEST(RigPttFailureTest, NoRigctldListeningIsReported) {
  class Collect final : public MessageSink {
   public:
    void ShowMessage(MessageKind, const std::string& text) override { Texts.push_back(text); }
    std::vector<std::string> Texts;
  } messages;
  PttController ptt(messages);
  // A fresh free port has no listener, so the connection is refused.
  const std::string name = "RIGCTLD:127.0.0.1:" + std::to_string(FreePort());
  ptt.OpenPttPort({name, true, false});
  EXPECT_FALSE(ptt.PttPortOpen());
  EXPECT_EQ(messages.Texts, std::vector<std::string>{"Cannot open port: " + name + " (IO error: Connection refused)"});
}

}  // namespace
}  // namespace tonegate
