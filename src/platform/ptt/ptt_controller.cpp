/*
 * Resolves a PTT name in Open, trying serial names, then parallel, then the CM108, GPIO, RIG and
 * RIGCTLD prefixes, and returns an empty result for any other name. OpenPttPort always closes the
 * previous lines first and shows any open error through the message sink. Switch records the state
 * of each channel in keyed_ and sets a line on while any channel mapped to it is keyed.
 */
#include "platform/ptt/ptt_controller.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/ptt/cm108_ptt.h"
#include "platform/ptt/gpio_ptt.h"
#include "platform/ptt/parallel_ptt.h"
#include "platform/ptt/rig_ptt.h"
#include "platform/ptt/serial_ptt.h"

namespace tonegate {

namespace {

constexpr int kComPorts = 15;

// The number after prefix when name is prefix followed by 1..limit, else 0.
int PortNumber(const std::string& name, std::string_view prefix, int limit) {
  // The whole rest must be the number: "COM" alone, "COM01", "COM1x", "COM-1" and "COM16" all give
  // 0.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  int number = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || *first == '0') return 0;
  return number >= 1 && number <= limit ? number : 0;
}

}  // namespace

PttController::PttController(MessageSink& messages, std::string deviceDir, std::string sysDir)
    : messages_(messages), deviceDir_(std::move(deviceDir)), sysDir_(std::move(sysDir)) {}

PttController::~PttController() {
  ClosePttPort();
}

std::string PttController::SerialDevice(const std::string& name, const std::string& deviceDir) {
  if (name.starts_with("/dev/")) return name;
  const int number = PortNumber(name, "COM", kComPorts);
  // COM1 maps to ttyS0, COM15 to ttyS14.
  return number ? deviceDir + "/ttyS" + std::to_string(number - 1) : std::string();
}

std::vector<std::string> PttController::FoundPorts() const {
  std::vector<std::string> devices;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(deviceDir_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) devices.push_back(deviceDir_ + "/" + name);
  }
  // The sort is by text, so ttyACM names come before ttyUSB names and ttyUSB10 comes before
  // ttyUSB2; the CM108 entries follow in FindDevices order.
  std::sort(devices.begin(), devices.end());
  for (const std::string& device : Cm108Ptt::FindDevices(deviceDir_, sysDir_)) devices.push_back("CM108:" + device);
  return devices;
}

std::uint8_t PttController::LptPortCode(const std::string& name) {
  static constexpr std::uint8_t kCodes[] = {0x20, 0x30, 0x10};
  const int number = PortNumber(name, "LPT", 3);
  // LPT1 gives 0x20, LPT2 0x30 and LPT3 0x10, which DevicePath maps to parport0, parport1 and
  // parport2.
  return number ? kCodes[number - 1] : 0;
}

OpenedLines PttController::Open(const std::string& name) const {
  if (const std::string device = SerialDevice(name, deviceDir_); !device.empty()) {
    return SerialPtt::Open(device, settings_.SwapPTTPins);
  }
  if (const std::uint8_t code = LptPortCode(name)) return ParallelPtt::Open(code, deviceDir_);
  const std::string_view text = name;
  // Each substr keeps the colon after the prefix, so the opener receives "" or ":...".
  if (text == "CM108" || text.starts_with("CM108:")) return Cm108Ptt::Open(text.substr(5), deviceDir_, sysDir_);
  if (text.starts_with("GPIO:")) return GpioPtt::Open(text.substr(4), deviceDir_);
  if (text.starts_with("RIG:")) return RigPtt::OpenRig(text.substr(3));
  if (text.starts_with("RIGCTLD:")) return RigPtt::OpenRigctld(text.substr(7));
  // Names such as COM16 or LPT4 get an error; any other unrecognised name gives no lines and no
  // message.
  if (name.starts_with("COM") || name.starts_with("LPT")) return OpenFailed("no such port");
  return {};
}

void PttController::OpenPttPort(const PttSettings& settings) {
  ClosePttPort();
  // settings_ is stored before Open because Open reads SwapPTTPins from it.
  settings_ = settings;
  OpenedLines opened = Open(settings.PTT);
  if (!opened.Error.empty()) {
    messages_.ShowMessage(MessageKind::Information,
                          "Cannot open port: " + settings.PTT + " (" + opened.Error + ")");
  }
  lines_ = std::move(opened.Lines);
}

void PttController::ClosePttPort() {
  if (!lines_) return;
  // Some ports keep their lines as they are when closed: a parallel port's data latch, a GPIO
  // line, a radio keyed over CAT.
  for (int line = 0; line < lines_->LineCount(); ++line) lines_->SetLine(line, false);
  lines_.reset();
  // keyed_ is cleared so the next port starts with both channels released.
  keyed_ = {false, false, false};
}

int PttController::LineOf(int channel) const {
  return std::min(channel, lines_->LineCount()) - 1;
}

void PttController::Switch(int channel, bool on) {
  // Without DualPTT both channels write keyed_[1], so PttOff on either channel releases a key set
  // by the other.
  if (!settings_.DualPTT) channel = 1;
  // The channel is checked before keyed_ is indexed, so keyed_[0] is never used.
  if (!lines_ || (channel != 1 && channel != 2)) return;
  keyed_[channel] = on;
  const int line = LineOf(channel);
  bool value = false;
  for (int c = 1; c <= 2; ++c) value = value || (keyed_[c] && LineOf(c) == line);
  lines_->SetLine(line, value);
}

}  // namespace tonegate
