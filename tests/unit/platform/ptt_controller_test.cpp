// PTT names and the failure path, on the real system calls (no shim).
#include "platform/ptt/ptt_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ptt/lpt_port_connection.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

class CollectingSink final : public MessageSink {
 public:
  void ShowMessage(MessageKind kind, const std::string& text) override {
    EXPECT_EQ(kind, MessageKind::Information);
    Texts.push_back(text);
  }
  std::vector<std::string> Texts;
};

TEST(PttControllerTest, SerialNamesMapToDevices) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/x/ttyS0"},
      {"COM12", "/x/ttyS11"},
      {"COM15", "/x/ttyS14"},
      {"COM16", ""},
      {"COM0", ""},
      {"COM01", ""},
      {"COM", ""},
      {"COM1x", ""},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/ttyACM1", "/dev/ttyACM1"},
      {"LPT1", ""},
      {"NONE", ""},
  };
  for (const auto& [name, device] : cases) EXPECT_EQ(PttController::SerialDevice(name, "/x"), device) << name;
}

TEST(PttControllerTest, ListsTheUsbSerialAdaptersPresent) {
  test::TempDir dir("ptt-devices");
  for (const char* name : {"ttyUSB1", "ttyS0", "ttyACM0", "ttyUSB0", "null"}) test::WriteFile(dir / name, "");
  CollectingSink sink;
  const PttController ptt(sink, dir.Path().string());
  const std::string d = dir.Path().string();
  EXPECT_EQ(ptt.SerialDevices(), (std::vector<std::string>{d + "/ttyACM0", d + "/ttyUSB0", d + "/ttyUSB1"}));
}

TEST(PttControllerTest, ParallelNamesMapToPortCodesAndDevices) {
  const std::tuple<const char*, std::uint8_t, const char*> cases[] = {
      {"LPT1", 0x20, "/x/parport0"}, {"LPT2", 0x30, "/x/parport1"}, {"LPT3", 0x10, "/x/parport2"},
      {"LPT4", 0, nullptr},          {"LPT0", 0, nullptr},          {"COM1", 0, nullptr},
  };
  for (const auto& [name, code, device] : cases) {
    EXPECT_EQ(PttController::LptPortCode(name), code) << name;
    if (device) {
      EXPECT_EQ(TLptPortConnection::DevicePath("/x", code), device) << name;
    }
  }
}

TEST(PttControllerTest, PortThatCannotBeOpenedIsReportedWithTheReasonAndLeftOff) {
  const test::TempDir dir("ptt-fail");
  test::WriteFile(dir / "parport1", "");  // a plain file cannot be claimed without a parallel port driver
  const std::pair<const char*, const char*> cases[] = {
      {"COM3", "No such file or directory"},
      {"COM16", "no such port"},
      {"LPT1", "No such file or directory"},
      {"LPT2", "Inappropriate ioctl for device"},
      {"/dev/null", "Inappropriate ioctl for device"},
      {"/dev/tonegate-no-such-tty", "No such file or directory"},
      {"NONE", nullptr},
      {"XYZ", nullptr},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    CollectingSink messages;
    PttController ptt(messages, dir.Path().string());
    ptt.OpenPttPort({name, true, false});
    EXPECT_FALSE(ptt.PttPortOpen());
    ptt.PttOn(1);
    ptt.PttOff(1);
    if (reason) {
      EXPECT_EQ(messages.Texts,
                std::vector<std::string>{std::string("Cannot open port: ") + name + " (" + reason + ")"});
    } else {
      EXPECT_TRUE(messages.Texts.empty());
    }
  }
}

TEST(PttControllerTest, PtyOpensAndLineErrorsAreSwallowed) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  CollectingSink messages;
  PttController ptt(messages);
  ptt.OpenPttPort({::ptsname(master), true, false});
  EXPECT_TRUE(ptt.PttPortOpen());
  ptt.PttOn(1);
  ptt.PttOff(1);
  ptt.ClosePttPort();
  EXPECT_FALSE(ptt.PttPortOpen());
  EXPECT_TRUE(messages.Texts.empty());
  ::close(master);
}

}  // namespace
}  // namespace tonegate
