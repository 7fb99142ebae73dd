#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "ports/ports.h"
#include "platform/ptt/ptt_lines.h"

namespace tonegate {

// Keys the transmitters through the PTT kind the name selects:
//   "COM1".."COM15"  -> <deviceDir>/ttyS0..ttyS14, RTS/DTR (SerialPtt)
//   "/dev/..."       -> that serial device as it is (USB adapters: /dev/ttyUSB*, /dev/ttyACM*)
//   "LPT1".."LPT3"   -> <deviceDir>/parport0, parport1, parport2, data lines (ParallelPtt)
//   "CM108..."       -> a GPIO pin of a C-Media USB sound chip (Cm108Ptt)
//   "GPIO:..."       -> GPIO lines of a GPIO chip (GpioPtt)
//   "RIG:...", "RIGCTLD:..." -> a radio's CAT interface through Hamlib (RigPtt)
// Anything else means no PTT.
//
// Channel 1 keys line 0 and channel 2 line 1; without DualPTT both key line 0. A kind with a
// single line keys it while either channel is on, so one channel never releases the other's
// transmission. Closing lowers every line before the device is let go.
class PttController final : public PttPort {
 public:
  explicit PttController(MessageSink& messages, std::string deviceDir = "/dev", std::string sysDir = "/sys");
  ~PttController() override;
  PttController(const PttController&) = delete;
  PttController& operator=(const PttController&) = delete;

  void OpenPttPort(const PttSettings& settings) override;
  void ClosePttPort() override;
  bool PttPortOpen() const override { return lines_ != nullptr; }
  void PttOn(int channel) override { Switch(channel, true); }
  void PttOff(int channel) override { Switch(channel, false); }
  // The USB serial adapters in the device folder (ttyUSB*, ttyACM*), then the C-Media sound
  // chips (as "CM108:<device>").
  std::vector<std::string> FoundPorts() const override;

  // The device a serial port name stands for; empty when the name is not a serial port.
  static std::string SerialDevice(const std::string& name, const std::string& deviceDir);
  // The port code of a parallel port name; 0 when the name is not a parallel port.
  static std::uint8_t LptPortCode(const std::string& name);

 private:
  OpenedLines Open(const std::string& name) const;
  void Switch(int channel, bool on);
  int LineOf(int channel) const;

  MessageSink& messages_;
  std::string deviceDir_;
  std::string sysDir_;
  PttSettings settings_;
  std::unique_ptr<PttLines> lines_;
  std::array<bool, 3> keyed_ = {false, false, false};  // by channel 1..2
};

}  // namespace tonegate
