#pragma once

// What the settings dialogs show and collect, the checks their "OK" buttons run, and the rules
// for filling them. The dialogs only move these values in and out of their controls; the engine
// applies them (Engine::ApplyDeviceForm, Engine::ApplyModemForm).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/per_channel.h"
#include "config/settings.h"

namespace tonegate {

// ---------------------------------------------------------------------------------------------
// "Settings": sound card, server setup and PTT port.

// A sound device picked from a list: its position there and its name.
struct DeviceChoice {
  std::uint32_t Position = 0;
  std::string Name;

  bool operator==(const DeviceChoice&) const = default;
};

struct DeviceForm {
  // The device the user picked in each list; none while the list still shows the device in use,
  // or could not be filled, so the device settings stay as they are.
  std::optional<DeviceChoice> Output;
  std::optional<DeviceChoice> Input;
  bool DualChan = false;
  bool TXRotate = false;
  bool SCO = false;
  bool DispMode = false;
  bool StopWF = false;
  std::string TXSampleRate;
  std::string TXCorrPPM;
  std::string RXSampleRate;
  std::string RXCorrPPM;
  int Priority = 2;
  std::string AGWPort;
  bool AGWServer = true;
  std::string KISSPort;
  bool KISSServer = false;
  std::string PTT = "NONE";
  bool DualPTT = true;
  bool SwapPTTPins = false;
};

// The number fields of a DeviceForm that passed the checks.
struct DeviceNumbers {
  std::int32_t TXSampleRate = 0;
  std::int32_t RXSampleRate = 0;
  std::int32_t TXCorrPPM = 0;
  std::int32_t RXCorrPPM = 0;
  std::int32_t AGWPort = 0;
  std::int32_t KISSPort = 0;
};

inline constexpr std::size_t kDeviceTextLength = 32;
inline constexpr std::string_view kRestartMessage =
    "You must restart the program for the changes to take effect!";

// A device name as the device lists show it.
std::string DeviceListText(std::string_view name);
// Position of the device in use: the named device where the list has it, otherwise the stored
// position, and the first device when that is beyond the end of the list.
int DevicePosition(const std::vector<std::string>& devices, std::uint32_t index, const std::string& name);
// "NONE", "COM1".."COM15", "LPT1".."LPT3", the PTT devices found (/dev/ttyUSB0, CM108:...), and
// the port in use when it is none of these (a USB adapter unplugged for now, a radio or GPIO lines
// with their options), so that it stays selected.
std::vector<std::string> PttPortList(const std::vector<std::string>& found, const std::string& inUse);

// Every control's value from the settings, with no device picked.
DeviceForm FillDeviceForm(const Settings& settings);
// Trims the number fields in place (the dialog shows them trimmed), then checks them in the
// dialog's order; the warning of the first failure, or the numbers. Sample rates of 7000 to 13000
// Hz pass, and so do 38400 to 65535 Hz for the 9600-baud modem, which a channel in use running it
// needs (its modem type is in settings).
std::variant<DeviceNumbers, std::string> CheckDeviceForm(DeviceForm& form, const Settings& settings);

// ---------------------------------------------------------------------------------------------
// "Modem settings": one column per channel.

struct ModemChannelForm {
  std::string ModeName;
  std::string TxDelay;
  std::string TxTail;
  std::string NRRcvrPairs;
  std::string RcvrShift;
  int BitRecovery = 0;  // "NONE", "SINGLE"
  std::string BPF;
  std::string TXBPF;
  std::string LPF;
  std::string BPFTap;
  std::string LPFTap;
  bool Default = true;
  int PreEmphasisDB = 0;  // "None", "6 dB", "12 dB", "De-emphasis"
  bool PreEmphasisAll = true;
  bool WithDeEmphasis = false;  // with "All"
  bool KISSOptimization = false;
  bool NonAX25Filter = true;  // checked means NonAX25Frm = 0
  std::string PacLen;
  int FX25 = 0;  // FX.25 check bytes sent: 0 (plain AX.25), 16, 32 or 64
};

// The choices of the "FX.25" lists, in order.
inline constexpr std::array<int, 4> kFx25Choices{0, 16, 32, 64};

using ModemForm = PerChannel<ModemChannelForm>;

struct ModemChannelNumbers {
  std::int32_t TxDelay = 0;
  std::int32_t TxTail = 0;
  std::int32_t NRRcvrPairs = 0;
  std::int32_t RcvrShift = 0;
  std::int32_t BPF = 0;
  std::int32_t TXBPF = 0;
  std::int32_t LPF = 0;
  std::int32_t BPFTap = 0;
  std::int32_t LPFTap = 0;
  std::int32_t PacLen = 0;
};

using ModemNumbers = PerChannel<ModemChannelNumbers>;

struct FilterValues {
  std::uint16_t BPF = 0;
  std::uint16_t TXBPF = 0;
  std::uint16_t LPF = 0;
  std::uint16_t BPFTap = 0;
  std::uint16_t LPFTap = 0;
};

// The modem type names in the order the "Mode" lists show them (alphabetical).
std::vector<std::string> SortedModemNames();

ModemChannelForm FillModemForm(const Settings& settings, int channel);
// What the five filter fields of a channel show: the selected type's filter set while
// "Default settings" is checked, otherwise the channel's current values.
FilterValues ShownFilterValues(const Settings& settings, int channel, std::string_view modeName,
                               bool defaultChecked);
void ShowFilterValues(ModemChannelForm& form, const FilterValues& values);
// Trims every number field in place, then checks them in the dialog's order; last, that a channel
// in use given the 9600-baud modem has the sample rates it needs.
std::variant<ModemNumbers, std::string> CheckModemForm(ModemForm& form, const Settings& settings);

inline constexpr std::string_view kG3ruhRateMessage =
    "FSK G3RUH 9600bd needs a sample rate of at least 38400 hz!";

}  // namespace tonegate
