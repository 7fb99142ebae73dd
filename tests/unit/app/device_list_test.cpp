/*
 * Checks the exact text DeviceListText builds from the sound devices and PTT ports found, and what
 * its PTT part says when nothing is found.
 */
#include "app/device_list.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

TEST(DeviceList, NamesNumbersAndWhatEachCanDo) {
  // Each entry gives name, description, capture number, playback number, then the capture and
  // playback texts. A missing number prints as '-', an empty description drops the ' - ' part, and
  // an empty text drops its line.
  const std::vector<AlsaDeviceInfo> sound = {
      {"default", "", 0, 0, "cannot open: No such file or directory (ALSA: Unknown PCM default)",
       "cannot open: No such file or directory (ALSA: Unknown PCM default)"},
      {"pulse", "PulseAudio Sound Server", 1, 1, "1-32 channels, 1-384000 Hz", "1-32 channels, 1-384000 Hz"},
      {"hw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0", std::nullopt, 2, "", "2-8 channels, 32000-192000 Hz"},
      {"dsnoop:CARD=Device,DEV=0", "USB Audio Device", 2, std::nullopt, "1 channel, 44100-48000 Hz", ""}};
  // Each port gives the name the configuration takes, the device path and its kind. The first two
  // columns are padded to their longest entry plus two: 44 + 2 for the by-id path and 13 + 2 for
  // /dev/parport0.
  const std::vector<FoundPttPort> ptt = {
      {"COM1", "/dev/ttyS0", "serial"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0", "USB serial"},
      {"LPT1", "/dev/parport0", "parallel"}};
  EXPECT_EQ(
      DeviceListText(sound, ptt),
      "Sound devices\n"
      "  SndRXDeviceName / SndTXDeviceName take the name; SndRXDevice / SndTXDevice the number (RX, TX).\n"
      "  RX  TX  NAME\n"
      "   0   0  default\n"
      "          capture:  cannot open: No such file or directory (ALSA: Unknown PCM default)\n"
      "          playback: cannot open: No such file or directory (ALSA: Unknown PCM default)\n"
      "   1   1  pulse - PulseAudio Sound Server\n"
      "          capture:  1-32 channels, 1-384000 Hz\n"
      "          playback: 1-32 channels, 1-384000 Hz\n"
      "   -   2  hw:CARD=PCH,DEV=3 - HDA Intel PCH, HDMI 0\n"
      "          playback: 2-8 channels, 32000-192000 Hz\n"
      "   2   -  dsnoop:CARD=Device,DEV=0 - USB Audio Device\n"
      "          capture:  1 channel, 44100-48000 Hz\n"
      "  Other ALSA device names work as well, such as plughw:1,0 or pulse:SINK.\n"
      "\n"
      "PTT ports\n"
      "  PTT (section Init) takes the first column.\n"
      "  COM1                                          /dev/ttyS0     serial\n"
      "  /dev/serial/by-id/usb-FTDI_FT232R-if00-port0  /dev/ttyUSB0   USB serial\n"
      "  LPT1                                          /dev/parport0  parallel\n");
  // With both lists empty only the PTT part is compared, from its heading on. It says none found
  // instead of printing a table.
  EXPECT_EQ(DeviceListText({}, {}).substr(DeviceListText({}, {}).find("PTT ports")),
            "PTT ports\n  none found\n");
}

}  // namespace
}  // namespace tonegate
