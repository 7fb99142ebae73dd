// PTT names and the failure path, on the real system calls (no shim).
#include "platform/ptt/ptt_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ptt/lpt_port_connection.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// Records every message; any message kind other than Information fails the test.
class CollectingSink final : public MessageSink {
 public:
  void ShowMessage(MessageKind kind, const std::string& text) override {
    EXPECT_EQ(kind, MessageKind::Information);
    Texts.push_back(text);
  }
  std::vector<std::string> Texts;
};

// COMn maps to ttyS(n-1) under the given directory, for n from 1 to 15 only. A leading zero, a
// missing number or trailing characters give an empty result, and full device paths pass through
// unchanged.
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

TEST(PttControllerTest, FindsUsbSerialAdaptersAndCMediaSoundChips) {
  test::TempDir dir("ptt-devices");
  // The temp directory stands in for the device directory. Of these files, ttyS0 and null must not
  // be listed.
  for (const char* name : {"ttyUSB1", "ttyS0", "ttyACM0", "ttyUSB0", "null"}) test::WriteFile(dir / name, "");
  // hidraw devices as sysfs shows them: a keyboard, two C-Media chips, one without an id line.
  const std::pair<const char*, const char*> hid[] = {{"hidraw0", "HID_ID=0003:0000046D:0000C31C\n"},
                                                     {"hidraw10", "HID_NAME=C-Media\nHID_ID=0003:00000D8C:0000013C\n"},
                                                     {"hidraw2", "HID_ID=0003:00000D8C:0000000C\n"},
                                                     {"hidraw3", "HID_NAME=broken\n"}};
  for (const auto& [name, uevent] : hid) {
    // Each hidraw entry gets a sysfs-style device/uevent file under the fake sys root.
    std::filesystem::create_directories(dir / "sys/class/hidraw" / name / "device");
    test::WriteFile(dir / "sys/class/hidraw" / name / "device/uevent", uevent);
  }
  CollectingSink sink;
  const std::string d = dir.Path().string();
  const PttController ptt(sink, d, d + "/sys");
  // The tty adapters come first in name order. Then come the hidraw entries whose HID_ID shows
  // 00000D8C, in numeric order (hidraw2 before hidraw10). The keyboard and hidraw3, which has no
  // HID_ID line, are left out.
  EXPECT_EQ(ptt.FoundPorts(), (std::vector<std::string>{d + "/ttyACM0", d + "/ttyUSB0", d + "/ttyUSB1",
                                                         "CM108:" + d + "/hidraw2", "CM108:" + d + "/hidraw10"}));
}

TEST(PttControllerTest, ParallelNamesMapToPortCodesAndDevices) {
  const std::tuple<const char*, std::uint8_t, const char*> cases[] = {
      {"LPT1", 0x20, "/x/parport0"}, {"LPT2", 0x30, "/x/parport1"}, {"LPT3", 0x10, "/x/parport2"},
      {"LPT4", 0, nullptr},          {"LPT0", 0, nullptr},          {"COM1", 0, nullptr},
  };
  // Only LPT1 to LPT3 give a nonzero code, and DevicePath maps each code to parport0 to parport2
  // under the given directory.
  for (const auto& [name, code, device] : cases) {
    EXPECT_EQ(PttController::LptPortCode(name), code) << name;
    if (device) {
      EXPECT_EQ(TLptPortConnection::DevicePath("/x", code), device) << name;
    }
  }
}

TEST(PttControllerTest, PortThatCannotBeOpenedIsReportedWithTheReasonAndLeftOff) {
  const test::TempDir dir("ptt-fail");
  // Plain files are neither a parallel port, a HID device nor a GPIO chip.
  for (const char* name : {"parport1", "hidraw0", "gpiochip0"}) test::WriteFile(dir / name, "");
  const std::string d = dir.Path().string();
  const std::string cm108Usage = "expected CM108[:/dev/hidrawN][:pin[,pin]], two different pins 1 to 8";
  const std::string gpioUsage = "expected GPIO:gpiochipN:line[,line], '-' before an active-low line";
  const std::pair<std::string, std::string> cases[] = {
      {"COM3", "No such file or directory"},
      {"COM16", "no such port"},
      {"LPT1", "No such file or directory"},
      {"LPT2", "Inappropriate ioctl for device"},
      {"/dev/null", "Inappropriate ioctl for device"},
      {"/dev/tonegate-no-such-tty", "No such file or directory"},
      {"CM108", "no C-Media USB sound device found"},
      {"CM108:" + d + "/hidraw0", "Inappropriate ioctl for device"},
      {"CM108:" + d + "/hidraw7:3", "No such file or directory"},
      {"CM108:9", cm108Usage},
      {"CM108:0", cm108Usage},
      {"CM108:3,3", cm108Usage},
      {"CM108:1,2,3", cm108Usage},
      {"CM108:/dev/hidraw0:3:4", cm108Usage},
      {"GPIO:gpiochip0:17", "Inappropriate ioctl for device"},
      {"GPIO:gpiochip9:17", "No such file or directory"},
      {"GPIO:gpiochip0", gpioUsage},
      {"GPIO:gpiochip0:", gpioUsage},
      {"GPIO:gpiochip0:17,-17", gpioUsage},
      {"GPIO::17", gpioUsage},
      {"GPIO:gpiochip0:x", gpioUsage},
      {"RIG:abc:/dev/ttyUSB0", "expected RIG:model:device[:baud]"},
      {"RIG:1035", "expected RIG:model:device[:baud]"},
      {"RIG:1035:/dev/ttyUSB0:fast", "expected RIG:model:device[:baud]"},
      {"RIG:1035:/dev/ttyUSB0:9600:8N1", "expected RIG:model:device[:baud]"},
      {"RIG:1035:host:4532:x:y", "expected RIG:model:device[:baud]"},
      {"RIG:999999:/dev/ttyUSB0", "Hamlib knows no radio model 999999"},
      // Hamlib's dummy radio has no PTT of its own unless told so.
      {"RIG:1:/dev/null", "PTT: Invalid parameter"},
      {"RIGCTLD:localhost", "expected RIGCTLD:host:port"},
      {"RIGCTLD:localhost:0", "expected RIGCTLD:host:port"},
      {"NONE", ""},
      {"XYZ", ""},
      {"rig:1:/dev/null", ""},
  };
  // Every case must leave the port closed and produce at most one message. Unrecognised names,
  // including lowercase "rig", produce none.
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    CollectingSink messages;
    // A fresh controller and sink for each case keep messages from leaking into the next case.
    PttController ptt(messages, d, d + "/sys");
    ptt.OpenPttPort({name, true, false});
    EXPECT_FALSE(ptt.PttPortOpen());
    // PttOn and PttOff on a port that never opened must add no messages.
    ptt.PttOn(1);
    ptt.PttOff(1);
    if (!reason.empty()) {
      // The message joins the name given by the user and the reason in a fixed format.
      EXPECT_EQ(messages.Texts, std::vector<std::string>{"Cannot open port: " + name + " (" + reason + ")"});
    } else {
      EXPECT_TRUE(messages.Texts.empty());
    }
  }
}

TEST(PttControllerTest, PtyOpensAndLineErrorsAreSwallowed) {
  // Opening, granting and unlocking the master makes the slave pty openable like a real serial
  // device.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  CollectingSink messages;
  PttController ptt(messages);
  // The slave's path is used as a device path, the same way a serial adapter path would be.
  ptt.OpenPttPort({::ptsname(master), true, false});
  EXPECT_TRUE(ptt.PttPortOpen());
  ptt.PttOn(1);
  ptt.PttOff(1);
  ptt.ClosePttPort();
  EXPECT_FALSE(ptt.PttPortOpen());
  // The pty opens, and switching PTT on and off on it produces no messages, matching the test
  // name.
  EXPECT_TRUE(messages.Texts.empty());
  ::close(master);
}

}  // namespace
}  // namespace tonegate
