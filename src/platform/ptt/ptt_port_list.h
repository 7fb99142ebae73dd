#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tonegate {

// A port on this machine that can key a transmitter, as `tonegate --list-devices` shows it.
struct FoundPttPort {
  std::string Setting;  // the value of PTT that selects it
  std::string Device;   // the device file behind it
  std::string Kind;     // "serial", "USB serial", "parallel", ...

  bool operator==(const FoundPttPort&) const = default;
};

// Where the device files and the kernel's view of them are; tests build small trees of their own.
struct DeviceTree {
  std::filesystem::path Dev = "/dev";
  std::filesystem::path Sys = "/sys";
};

// Every PTT port found, kind by kind in the order the kinds are listed; no device is opened.
std::vector<FoundPttPort> FindPttPorts(const DeviceTree& tree = {});

// The USB serial adapters (ttyUSB*, ttyACM*) in the device folder, sorted.
std::vector<std::string> UsbSerialDevices(const std::filesystem::path& deviceDir);

}  // namespace tonegate
