/*
 * Builds the --list-devices text. Sound devices come first, with their capture and playback
 * numbers right-aligned in four-character columns. PTT ports follow, with the setting and device
 * columns padded to the longest entry in each.
 */
#include "app/device_list.h"

#include <algorithm>

namespace tonegate {
namespace {

// Right-aligns in four characters: 3 gives "   3", no number gives "   -", and five or more digits
// are not cut.
std::string Number(const std::optional<std::size_t>& number) {
  const std::string text = number ? std::to_string(*number) : "-";
  return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
}

// Text already wider than width comes back unchanged, so a long entry only shifts its own line.
std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

std::string DeviceListText(const std::vector<AlsaDeviceInfo>& sound, const std::vector<FoundPttPort>& ptt) {
  std::string text =
      "Sound devices\n"
      "  SndRXDeviceName / SndTXDeviceName take the name; SndRXDevice / SndTXDevice the number (RX, TX).\n"
      "  RX  TX  NAME\n";
  for (const AlsaDeviceInfo& device : sound) {
    text += Number(device.CaptureNumber) + Number(device.PlaybackNumber) + "  " + device.Name;
    if (!device.Description.empty()) text += " - " + device.Description;
    text += "\n";
    if (device.CaptureNumber) text += "          capture:  " + device.Capture + "\n";
    if (device.PlaybackNumber) text += "          playback: " + device.Playback + "\n";
  }
  text += "  Other ALSA device names work as well, such as plughw:1,0 or pulse:SINK.\n\nPTT ports\n";
  // With no ports the column hint is skipped.
  if (ptt.empty()) return text + "  none found\n";
  text += "  PTT (section Init) takes the first column.\n";
  // The widths come from a first pass so that every row lines up. For example, settings of 3 and 5
  // characters are both padded to 5.
  std::size_t settingWidth = 0;
  std::size_t deviceWidth = 0;
  for (const FoundPttPort& port : ptt) {
    settingWidth = std::max(settingWidth, port.Setting.size());
    deviceWidth = std::max(deviceWidth, port.Device.size());
  }
  for (const FoundPttPort& port : ptt) {
    text += "  " + Padded(port.Setting, settingWidth) + "  " + Padded(port.Device, deviceWidth) + "  " +
            port.Kind + "\n";
  }
  return text;
}

}  // namespace tonegate
