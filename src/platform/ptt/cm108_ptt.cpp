/*
 * Picks the C-Media HID devices out of sysfs by the vendor in each uevent, turns the CM108 option
 * text into one or two GPIO pin masks, and opens the chosen hidraw device only after
 * HIDIOCGRAWINFO confirms the vendor. Open writes a first report with every level low. After that,
 * SetLine changes one bit of levels_ and sends the whole report again.
 */
#include "platform/ptt/cm108_ptt.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ptt/ptt_options.h"

namespace tonegate {

namespace {

// The USB vendor in a HID device's uevent line "HID_ID=0003:00000D8C:0000013C".
std::optional<std::uint16_t> UeventVendor(const std::filesystem::path& uevent) {
  // A missing or unreadable uevent file yields no lines and so nullopt; only the first HID_ID line
  // is looked at.
  std::ifstream in(uevent);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("HID_ID=")) continue;
    const std::vector<std::string> ids = SplitFields(line.substr(7), ':');
    if (ids.size() != 3) return std::nullopt;
    // ids are bus, vendor, product: for "0003:00000D8C:0000013C" ids[1] is "00000D8C", which is
    // 0x0D8C.
    return static_cast<std::uint16_t>(std::strtoul(ids[1].c_str(), nullptr, 16));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Cm108Ptt::FindDevices(const std::string& deviceDir, const std::string& sysDir) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing class folder gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(sysDir + "/class/hidraw", error)) {
    if (UeventVendor(entry.path() / "device" / "uevent") == kCMediaVendor) {
      names.push_back(entry.path().filename().string());
    }
  }
  // hidraw10 after hidraw9.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Shorter names sort first, so "hidraw9" (7 characters) comes before "hidraw10" (8); names of
    // equal length compare as text.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (std::string& name : names) name = deviceDir + "/" + name;
  return names;
}

OpenedLines Cm108Ptt::Open(std::string_view options, const std::string& deviceDir, const std::string& sysDir) {
  std::vector<std::string> fields = SplitFields(options, ':');
  // options is "" or ":..."; the piece before the first colon is empty.
  fields.erase(fields.begin());
  std::string device;
  // Example: ":/dev/hidraw2:3,4" leaves "/dev/hidraw2" as the device and "3,4" as the pin list.
  if (!fields.empty() && fields.front().starts_with('/')) {
    device = fields.front();
    fields.erase(fields.begin());
  }
  std::vector<LineChoice> pins{{kDefaultPin, false}};
  if (fields.size() == 1) pins = ParseLineList(fields.front(), 1, 8, false);
  // A third field, an empty pin list, or two equal pins is rejected before any device is touched.
  if (fields.size() > 1 || pins.empty() || (pins.size() == 2 && pins[0].Number == pins[1].Number)) {
    return OpenFailed("expected CM108[:/dev/hidrawN][:pin[,pin]], two different pins 1 to 8");
  }
  if (device.empty()) {
    const std::vector<std::string> found = FindDevices(deviceDir, sysDir);
    if (found.empty()) return OpenFailed("no C-Media USB sound device found");
    device = found.front();
  }

  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return OpenFailed(std::strerror(errno));
  hidraw_devinfo info{};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0) {
    // errno is saved because close may change it.
    const int error = errno;
    ::close(fd);
    return OpenFailed(std::strerror(error));
  }
  // A report meant for a sound chip's GPIO could do anything to another HID device.
  if (static_cast<std::uint16_t>(info.vendor) != kCMediaVendor) {
    ::close(fd);
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x", static_cast<std::uint16_t>(info.vendor));
    return OpenFailed(std::string("not a C-Media device (USB vendor ") + vendor + ")");
  }
  std::vector<std::uint8_t> masks;
  // Pin N becomes bit N-1: pin 3 gives 0x04, pin 8 gives 0x80; the mask index is the line number.
  for (const LineChoice& pin : pins) masks.push_back(static_cast<std::uint8_t>(1u << (pin.Number - 1)));
  std::unique_ptr<Cm108Ptt> lines(new Cm108Ptt(fd, std::move(masks)));
  // On failure the lines object goes out of scope, and its destructor closes fd.
  if (!lines->WriteReport()) return OpenFailed(std::strerror(errno));
  return {std::move(lines), {}};
}

Cm108Ptt::~Cm108Ptt() {
  ::close(fd_);
}

bool Cm108Ptt::WriteReport() {
  std::uint8_t directions = 0;
  // Only the bits of our own pins are set in the directions byte.
  for (const std::uint8_t mask : pinMasks_) directions |= mask;
  const std::uint8_t report[5] = {0x00, 0x00, levels_, directions, 0x00};
  return ::write(fd_, report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

void Cm108Ptt::SetLine(int line, bool on) {
  const std::uint8_t mask = pinMasks_[static_cast<std::size_t>(line)];
  levels_ = static_cast<std::uint8_t>(on ? levels_ | mask : levels_ & ~mask);
  WriteReport();
}

}  // namespace tonegate
