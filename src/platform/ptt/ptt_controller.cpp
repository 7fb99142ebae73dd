#include "platform/ptt/ptt_controller.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>

#include "platform/ptt/ptt_port_list.h"

namespace tonegate {

namespace {

constexpr int kComPorts = 15;

// The number after prefix when name is prefix followed by 1..limit, else 0.
int PortNumber(const std::string& name, std::string_view prefix, int limit) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  int number = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || *first == '0') return 0;
  return number >= 1 && number <= limit ? number : 0;
}

}  // namespace

PttController::PttController(MessageSink& messages, std::string deviceDir)
    : messages_(messages), deviceDir_(std::move(deviceDir)) {}

PttController::~PttController() {
  ClosePttPort();
}

std::string PttController::SerialDevice(const std::string& name, const std::string& deviceDir) {
  if (name.starts_with("/dev/")) return name;
  const int number = PortNumber(name, "COM", kComPorts);
  return number ? deviceDir + "/ttyS" + std::to_string(number - 1) : std::string();
}

std::vector<std::string> PttController::SerialDevices() const {
  return UsbSerialDevices(deviceDir_);
}

std::uint8_t PttController::LptPortCode(const std::string& name) {
  static constexpr std::uint8_t kCodes[] = {0x20, 0x30, 0x10};
  const int number = PortNumber(name, "LPT", 3);
  return number ? kCodes[number - 1] : 0;
}

void PttController::OpenPttPort(const PttSettings& settings) {
  ClosePttPort();
  settings_ = settings;
  if (const std::string device = SerialDevice(settings.PTT, deviceDir_); !device.empty()) {
    OpenSerial(device);
  } else if (const std::uint8_t code = LptPortCode(settings.PTT)) {
    OpenParallel(code);
  } else if (settings.PTT.starts_with("COM") || settings.PTT.starts_with("LPT")) {
    CannotOpen();
  }
}

void PttController::CannotOpen() {
  messages_.ShowMessage(MessageKind::Information, "Cannot open port: " + settings_.PTT);
}

void PttController::OpenSerial(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
    if (fd >= 0) ::close(fd);
    CannotOpen();
    return;
  }
  // Nobody else may open the line while it keys a transmitter.
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B2400);
  ::cfsetospeed(&tio, B2400);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // Output XON/XOFF on, input XON/XOFF off; RTS is ours to drive, not the flow control's.
  tio.c_iflag &= ~(IXOFF | PARMRK);
  tio.c_iflag |= IXON;
  ::tcsetattr(fd, TCSANOW, &tio);
  serialFd_ = fd;
  open_ = true;
  int line = TIOCM_DTR;
  ::ioctl(fd, TIOCMBIC, &line);
  line = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &line);
}

void PttController::OpenParallel(std::uint8_t portCode) {
  auto connection =
      std::make_unique<TLptPortConnection>(std::initializer_list<std::uint8_t>{portCode}, deviceDir_);
  if (!connection->Usable()) {
    CannotOpen();
    return;
  }
  lpt_ = std::move(connection);
  lptCode_ = portCode;
  open_ = true;
  SwitchParallel(1, false);
  SwitchParallel(2, false);
}

void PttController::ClosePttPort() {
  if (serialFd_ >= 0) ::close(serialFd_);
  serialFd_ = -1;
  lpt_.reset();
  lptCode_ = 0;
  open_ = false;
}

void PttController::PttOn(int channel) {
  if (!settings_.DualPTT) channel = 1;
  if (serialFd_ >= 0) SwitchSerial(channel, true);
  if (lpt_) SwitchParallel(channel, true);
}

void PttController::PttOff(int channel) {
  if (!settings_.DualPTT) channel = 1;
  if (serialFd_ >= 0) SwitchSerial(channel, false);
  if (lpt_) SwitchParallel(channel, false);
}

void PttController::SwitchSerial(int channel, bool on) {
  if (channel != 1 && channel != 2) return;
  int line = (channel == 1) != settings_.SwapPTTPins ? TIOCM_RTS : TIOCM_DTR;
  ::ioctl(serialFd_, on ? TIOCMBIS : TIOCMBIC, &line);
}

void PttController::SwitchParallel(int channel, bool on) {
  if (!lpt_->PortPresent(lptCode_)) return;
  if (channel != 1 && channel != 2) return;
  const std::uint8_t mask = channel == 1 ? 0x03 : 0xC0;
  const std::uint8_t data = lpt_->ReadPort(lptCode_, TLptPortConnection::kData);
  lpt_->WritePort(lptCode_, TLptPortConnection::kData,
                  static_cast<std::uint8_t>(on ? data | mask : data & ~mask));
}

}  // namespace tonegate
