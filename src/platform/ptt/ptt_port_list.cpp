/*
 * Lists the ports that could key a transmitter by looking in the device and sysfs folders of a
 * DeviceTree, without opening any of them. Each kind has its own finder in kFinders, and
 * FindPttPorts runs them in that order and joins their lists: on-board serial, then USB serial,
 * then parallel, then CM108 ports. The serial and parallel finders treat a folder they cannot read
 * as holding no ports.
 */
#include "platform/ptt/ptt_port_list.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/ptt/cm108_ptt.h"

namespace tonegate {
namespace {

constexpr int kComPorts = 15;
constexpr int kLptPorts = 3;

// "ttyS12" -> 12; -1 when name is not prefix and a number.
int Number(const std::string& name, std::string_view prefix) {
  // A bare "ttyS" has no number. More than six digits are refused so that std::stoi cannot
  // overflow.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
  const std::string digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  return digits.size() > 6 ? -1 : std::stoi(digits);
}

// The stable names udev gives USB serial adapters, by the device they point to.
std::map<std::string, std::string> SerialIds(const DeviceTree& tree) {
  std::map<std::string, std::string> ids;
  std::error_code error;
  // The map is keyed by each link target's file name, so a link to ../../ttyUSB0 is found under
  // ttyUSB0. Links that cannot be read are skipped.
  for (const auto& entry : std::filesystem::directory_iterator(tree.Dev / "serial" / "by-id", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) ids.emplace(target.filename().string(), entry.path().string());
  }
  return ids;
}

// On-board ports: every ttyS the kernel reserves has a device file, but only those with a UART
// behind them report a type other than 0.
std::vector<FoundPttPort> FindSerialPorts(const DeviceTree& tree) {
  std::vector<std::pair<int, FoundPttPort>> ports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Sys / "class" / "tty", error)) {
    const std::string name = entry.path().filename().string();
    const int number = Number(name, "ttyS");
    std::ifstream typeFile(entry.path() / "type");
    int type = 0;
    // A name other than ttyS<n>, a missing or unreadable type file, or type 0 each skip the entry.
    if (number < 0 || !(typeFile >> type) || type == 0) continue;
    const std::string device = (tree.Dev / name).string();
    // ttyS0 to ttyS14 are offered as COM1 to COM15. Higher numbers are offered by their device
    // path.
    ports.push_back(
        {number, {number < kComPorts ? "COM" + std::to_string(number + 1) : device, device, "serial"}});
  }
  // Sorted by number because directory order is unspecified, and text order would put ttyS10
  // before ttyS2.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FoundPttPort> found;
  for (auto& [number, port] : ports) found.push_back(std::move(port));

  const std::map<std::string, std::string> ids = SerialIds(tree);
  // USB adapters follow the on-board ports. Each is listed under its by-id name when udev made
  // one, and otherwise under its device path.
  for (const std::string& device : UsbSerialDevices(tree.Dev)) {
    const auto id = ids.find(std::filesystem::path(device).filename().string());
    found.push_back({id != ids.end() ? id->second : device, device, "USB serial"});
  }
  return found;
}

std::vector<FoundPttPort> FindParallelPorts(const DeviceTree& tree) {
  std::vector<FoundPttPort> found;
  // Only parport0 to parport2 are looked for, offered as LPT1 to LPT3.
  for (int number = 0; number < kLptPorts; ++number) {
    const std::filesystem::path device = tree.Dev / ("parport" + std::to_string(number));
    std::error_code error;
    if (std::filesystem::exists(device, error)) {
      found.push_back({"LPT" + std::to_string(number + 1), device.string(), "parallel"});
    }
  }
  return found;
}

// C-Media sound chips whose GPIO pins can key a transmitter.
std::vector<FoundPttPort> FindCm108Chips(const DeviceTree& tree) {
  std::vector<FoundPttPort> found;
  for (const std::string& device : Cm108Ptt::FindDevices(tree.Dev.string(), tree.Sys.string())) {
    found.push_back({"CM108:" + device, device, "CM108 sound chip"});
  }
  return found;
}

// A new kind of PTT port adds its finder here.
using PttPortFinder = std::vector<FoundPttPort> (*)(const DeviceTree&);
constexpr PttPortFinder kFinders[] = {FindSerialPorts, FindParallelPorts, FindCm108Chips};

}  // namespace

std::vector<FoundPttPort> FindPttPorts(const DeviceTree& tree) {
  std::vector<FoundPttPort> found;
  for (const PttPortFinder find : kFinders) {
    std::vector<FoundPttPort> ports = find(tree);
    // Moves each finder's ports onto the end, which keeps the order of kFinders in the result.
    found.insert(found.end(), std::make_move_iterator(ports.begin()), std::make_move_iterator(ports.end()));
  }
  return found;
}

std::vector<std::string> UsbSerialDevices(const std::filesystem::path& deviceDir) {
  std::vector<std::string> devices;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(deviceDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM"))
      devices.push_back((deviceDir / name).string());
  }
  // Sorting is by full path text, so ttyACM devices come before ttyUSB ones, and ttyUSB10 comes
  // before ttyUSB2.
  std::sort(devices.begin(), devices.end());
  return devices;
}

}  // namespace tonegate
