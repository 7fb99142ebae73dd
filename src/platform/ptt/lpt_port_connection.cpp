/*
 * Maps port codes to three ppdev slots, opens and claims each requested device once, then runs the
 * presence test on each port that opened. Access turns the register bits of a pair into the
 * matching ppdev ioctl, and the batch methods try every pair even after one fails.
 */
#include "platform/ptt/lpt_port_connection.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonegate {

int TLptPortConnection::Slot(std::uint8_t portCode) {
  // High nibble 1 gives slot 0 and 2 gives slot 1; every other value (0x30, but also 0x00 or 0x40)
  // gives slot 2.
  switch (portCode >> 4) {
    case 1:
      return 0;
    case 2:
      return 1;
    default:
      return 2;
  }
}

std::string TLptPortConnection::DevicePath(const std::string& deviceDir, std::uint8_t portCode) {
  // Slot 0 (0x10) maps to parport2, slot 1 (0x20) to parport0 and slot 2 (0x30) to parport1.
  static constexpr int kParportBySlot[] = {2, 0, 1};
  return deviceDir + "/parport" + std::to_string(kParportBySlot[Slot(portCode)]);
}

TLptPortConnection::TLptPortConnection(std::initializer_list<std::uint8_t> portCodes, std::string deviceDir) {
  for (const std::uint8_t code : portCodes) {
    const int slot = Slot(code);
    // A code repeated, or two codes sharing a slot such as 0x30 and 0x40, opens the device only
    // once.
    if (fds_[slot] >= 0) continue;
    const int fd = ::open(DevicePath(deviceDir, code).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // The loop goes on so one failing port does not stop the rest; openError_ is overwritten and
      // so holds the last failure.
      openError_ = std::strerror(errno);
      continue;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
      openError_ = std::strerror(errno);
      ::close(fd);
      continue;
    }
    fds_[slot] = fd;
  }
  for (const std::uint8_t code : kPortCodes) {
    // Ports that did not open keep presentAtStart_ false.
    if (PortOpen(code)) presentAtStart_[Slot(code)] = PortPresent(code);
  }
}

TLptPortConnection::~TLptPortConnection() {
  for (const int fd : fds_) {
    if (fd < 0) continue;
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
  }
}

bool TLptPortConnection::Usable() const {
  for (const int fd : fds_) {
    if (fd >= 0) return true;
  }
  return false;
}

bool TLptPortConnection::Access(std::uint8_t* pair, bool write) {
  const int fd = Fd(pair[0]);
  if (fd < 0) return false;
  unsigned char value = pair[1];
  int result = -1;
  // The low three bits select the register; values 3 to 7 leave result at -1, so the pair fails.
  switch (pair[0] & 7) {
    case kData:
      result = ::ioctl(fd, write ? PPWDATA : PPRDATA, &value);
      break;
    case kStatus:
      // The status register is input only.
      if (!write) result = ::ioctl(fd, PPRSTATUS, &value);
      break;
    case kControl:
      result = ::ioctl(fd, write ? PPWCONTROL : PPRCONTROL, &value);
      break;
    default:
      break;
  }
  if (result != 0) return false;
  pair[1] = value;
  return true;
}

bool TLptPortConnection::ReadPorts(std::uint8_t* pairs, int count) {
  if (!Usable()) return false;
  bool ok = true;
  // Access is called before ok is tested, so a failed pair does not skip the pairs after it.
  for (int i = 0; i < count; ++i) ok = Access(pairs + 2 * i, false) && ok;
  return ok;
}

bool TLptPortConnection::WritePorts(std::uint8_t* pairs, int count) {
  if (!Usable()) return false;
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = Access(pairs + 2 * i, true) && ok;
  return ok;
}

std::uint8_t TLptPortConnection::ReadPort(std::uint8_t portCode, std::uint8_t reg) {
  std::uint8_t pair[2] = {static_cast<std::uint8_t>(portCode | reg), 0};
  // A failed read leaves pair[1] at its initial 0, so ReadPort then returns 0.
  ReadPorts(pair, 1);
  return pair[1];
}

void TLptPortConnection::WritePort(std::uint8_t portCode, std::uint8_t reg, std::uint8_t value) {
  std::uint8_t pair[2] = {static_cast<std::uint8_t>(portCode | reg), value};
  WritePorts(pair, 1);
}

bool TLptPortConnection::PortPresent(std::uint8_t portCode) {
  const std::uint8_t saved = ReadPort(portCode, kData);
  bool latches = true;
  for (const std::uint8_t pattern : {0x00, 0x55, 0xAA}) {
    WritePort(portCode, kData, pattern);
    latches = ReadPort(portCode, kData) == pattern && latches;
  }
  WritePort(portCode, kData, saved);
  if (latches) return true;
  const auto live = [](std::uint8_t v) { return v != 0x00 && v != 0xFF; };
  // A register stuck at 0x00 or 0xFF counts as no sign of a port.
  return live(ReadPort(portCode, kControl)) || live(ReadPort(portCode, kStatus));
}

}  // namespace tonegate
