#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tonegate {

// Parallel-port register access through Linux ppdev. A register is named by one byte: the high
// nibble selects the port (0x10, 0x20, 0x30), the low three bits the register (0 data, 1 status,
// 2 control). Each port code stands for one ppdev device:
//   0x20 (base 0x378, LPT1) -> parport0, 0x30 (base 0x278, LPT2) -> parport1,
//   0x10 (base 0x3BC, LPT3) -> parport2;
// any other high nibble selects 0x30, as the legacy addressing did.
class TLptPortConnection {
 public:
  static constexpr std::uint8_t kPortCodes[] = {0x10, 0x20, 0x30};
  enum Register : std::uint8_t { kData = 0, kStatus = 1, kControl = 2 };

  // Opens and claims the devices of the given ports below deviceDir and runs the presence test on
  // each port that could be claimed. Ports not asked for are left to other programs.
  explicit TLptPortConnection(std::initializer_list<std::uint8_t> portCodes = {0x10, 0x20, 0x30},
                              std::string deviceDir = "/dev");
  ~TLptPortConnection();
  TLptPortConnection(const TLptPortConnection&) = delete;
  TLptPortConnection& operator=(const TLptPortConnection&) = delete;

  // True when at least one port could be opened and claimed.
  bool Usable() const;
  // Why the last port that could not be opened or claimed failed.
  const std::string& OpenError() const { return openError_; }
  // True when the port's device could be opened and claimed.
  bool PortOpen(std::uint8_t portCode) const { return Fd(portCode) >= 0; }
  // Presence found at construction.
  bool PresentAtStart(std::uint8_t portCode) const { return presentAtStart_[Slot(portCode)]; }

  // pairs holds count (register byte, value byte) pairs. ReadPorts fills in the value bytes,
  // WritePorts writes them. False when not usable or when a register cannot be reached.
  bool ReadPorts(std::uint8_t* pairs, int count);
  bool WritePorts(std::uint8_t* pairs, int count);
  std::uint8_t ReadPort(std::uint8_t portCode, std::uint8_t reg);
  void WritePort(std::uint8_t portCode, std::uint8_t reg, std::uint8_t value);

  // Data latch read-back of 0x00, 0x55 and 0xAA, else a control or status register that is
  // neither 0x00 nor 0xFF. The data register is restored afterwards.
  bool PortPresent(std::uint8_t portCode);

  static std::string DevicePath(const std::string& deviceDir, std::uint8_t portCode);

 private:
  static int Slot(std::uint8_t portCode);
  int Fd(std::uint8_t portCode) const { return fds_[Slot(portCode)]; }
  bool Access(std::uint8_t* pair, bool write);

  std::array<int, 3> fds_ = {-1, -1, -1};  // by Slot: 0x10, 0x20, 0x30
  std::array<bool, 3> presentAtStart_ = {false, false, false};
  std::string openError_;
};

}  // namespace tonegate
