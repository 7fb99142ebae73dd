#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "engine/ports.h"
#include "platform/ptt/lpt_port_connection.h"

namespace tonegate {

// Keys the transmitters through a serial port's RTS/DTR lines (termios ioctls) or through the
// data lines of a parallel port (ppdev).
//   "COM1".."COM15"  -> <deviceDir>/ttyS0..ttyS14
//   "/dev/..."       -> that serial device as it is (USB adapters: /dev/ttyUSB*, /dev/ttyACM*)
//   "LPT1".."LPT3"   -> <deviceDir>/parport0, parport1, parport2 (see TLptPortConnection)
// Anything else means no PTT.
class PttController final : public PttPort {
 public:
  explicit PttController(MessageSink& messages, std::string deviceDir = "/dev");
  ~PttController() override;
  PttController(const PttController&) = delete;
  PttController& operator=(const PttController&) = delete;

  void OpenPttPort(const PttSettings& settings) override;
  void ClosePttPort() override;
  bool PttPortOpen() const override { return open_; }
  void PttOn(int channel) override;
  void PttOff(int channel) override;
  // The USB serial adapters in the device folder (ttyUSB*, ttyACM*).
  std::vector<std::string> SerialDevices() const override;

  // The device a serial port name stands for; empty when the name is not a serial port.
  static std::string SerialDevice(const std::string& name, const std::string& deviceDir);
  // The port code of a parallel port name; 0 when the name is not a parallel port.
  static std::uint8_t LptPortCode(const std::string& name);

 private:
  void OpenSerial(const std::string& device);
  void OpenParallel(std::uint8_t portCode);
  void SwitchSerial(int channel, bool on);
  void SwitchParallel(int channel, bool on);
  void CannotOpen();

  MessageSink& messages_;
  std::string deviceDir_;
  PttSettings settings_;
  bool open_ = false;
  int serialFd_ = -1;
  std::uint8_t lptCode_ = 0;
  std::unique_ptr<TLptPortConnection> lpt_;
};

}  // namespace tonegate
