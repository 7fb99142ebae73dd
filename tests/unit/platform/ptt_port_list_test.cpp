/*
 * Builds a fake machine under a temporary directory (device files under one root and the kernel's
 * tty classes under another) and checks what FindPttPorts reports from it. The expected list pins
 * the rules the test relies on: on-board UARTs need a tty class entry whose type is not 0 and a
 * device file, the first ones get COM names, and others are named by their path. USB adapters are
 * listed in name order, by their stable by-id link where one exists. Parallel ports get LPT names,
 * and device files of other kinds are ignored.
 */
#include "platform/ptt/ptt_port_list.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tonegate {

// Lets gtest print a FoundPttPort in failure messages instead of its raw bytes.
void PrintTo(const FoundPttPort& p, std::ostream* out) {
  *out << p.Setting << " " << p.Device << " " << p.Kind;
}

namespace {

using test::TempDir;
using test::WriteFile;

// A machine with two on-board UARTs among placeholders, USB adapters (one with a stable name)
// and parallel ports, built as device files and the kernel's tty classes.
TEST(PttPortList, FindsThePortsThatExistWithTheirPttValue) {
  const TempDir dir("ptt-ports");
  // Dev and Sys are the two roots FindPttPorts reads, so the test never touches the real /dev or
  // /sys.
  const DeviceTree tree{dir / "dev", dir / "sys"};
  std::filesystem::create_directories(tree.Dev / "serial" / "by-id");
  // ttyS1's type 0 marks it as a placeholder that must be left out, and tty0 has a class entry but
  // no device file, so it must not appear either.
  for (const auto& [tty, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS20", "4"}, {"tty0", "4"}}) {
    std::filesystem::create_directories(tree.Sys / "class" / "tty" / tty);
    WriteFile(tree.Sys / "class" / "tty" / tty / "type", std::string(type) + "\n");
  }
  for (const char* device : {"ttyS0", "ttyS1", "ttyS20", "ttyUSB1", "ttyUSB0", "ttyACM0", "parport0",
                             "parport2", "parport3", "null"}) {
    WriteFile(tree.Dev / device, "");
  }
  // The link is relative to dev/serial/by-id, so "../../ttyUSB0" resolves to dev/ttyUSB0, which
  // lets the by-id name stand for that adapter.
  std::filesystem::create_symlink("../../ttyUSB0",
                                  tree.Dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0");

  const std::string dev = tree.Dev.string();
  EXPECT_EQ(FindPttPorts(tree),
            (std::vector<FoundPttPort>{
                {"COM1", dev + "/ttyS0", "serial"},
                {dev + "/ttyS20", dev + "/ttyS20", "serial"},
                {dev + "/ttyACM0", dev + "/ttyACM0", "USB serial"},
                {dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0", dev + "/ttyUSB0", "USB serial"},
                {dev + "/ttyUSB1", dev + "/ttyUSB1", "USB serial"},
                {"LPT1", dev + "/parport0", "parallel"},
                {"LPT3", dev + "/parport2", "parallel"},
            }));
  // Roots that do not exist must give an empty list rather than an error.
  EXPECT_TRUE(FindPttPorts({dir / "nothing", dir / "nothing"}).empty());
}

}  // namespace
}  // namespace tonegate
