#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tonegate {

// kG3ruh, the 9600-baud baseband FSK with the G3RUH scrambler, is an addition: type 12.
enum class ModemFamily : std::uint8_t { kAfsk = 0, kBpsk = 1, kQpsk = 2, kFec = 3, kG3ruh = 4 };

struct ModemType {
  std::string_view Name;
  ModemFamily Class;
  float Shift;          // tone shift (AFSK) or occupied width (PSK, FEC), Hz; none in baseband
  std::uint16_t Baud;   // symbol rate
  std::uint16_t BPF;    // default receive band-pass width, Hz
  std::uint16_t TXBPF;  // default transmit band-pass width, Hz
  std::uint16_t LPF;    // default low-pass width, Hz
};

inline constexpr int kModemTypeCount = 13;
inline constexpr std::uint16_t kDefaultBPFTap = 256;
inline constexpr std::uint16_t kDefaultLPFTap = 128;

// Index = value of ModemType1 / ModemType2 in the settings file.
inline constexpr std::array<ModemType, kModemTypeCount> kModemTypes{{
    {"AFSK AX.25 300bd", ModemFamily::kAfsk, 200, 300, 500, 500, 155},
    {"AFSK AX.25 1200bd", ModemFamily::kAfsk, 1000, 1200, 1400, 1600, 650},
    {"AFSK AX.25 600bd", ModemFamily::kAfsk, 450, 600, 800, 900, 325},
    {"AFSK AX.25 2400bd", ModemFamily::kAfsk, 1805, 2400, 3200, 3200, 1400},
    {"BPSK AX.25 1200bd", ModemFamily::kBpsk, 1200, 1200, 2400, 2500, 900},
    {"BPSK AX.25 600bd", ModemFamily::kBpsk, 600, 600, 1200, 1250, 400},
    {"BPSK AX.25 300bd", ModemFamily::kBpsk, 300, 300, 600, 625, 200},
    {"BPSK AX.25 2400bd", ModemFamily::kBpsk, 2400, 2400, 4800, 5000, 1800},
    {"QPSK AX.25 4800bd", ModemFamily::kQpsk, 2400, 2400, 4800, 5000, 1800},
    {"QPSK AX.25 3600bd", ModemFamily::kQpsk, 1800, 1800, 3600, 3750, 1350},
    {"QPSK AX.25 2400bd", ModemFamily::kQpsk, 1200, 1200, 2400, 2500, 900},
    {"BPSK FEC 4x100bd", ModemFamily::kFec, 525, 100, 775, 850, 70},
    // Baseband: no centre frequency; TXBPF is the transmit low-pass and LPF the receive low-pass
    // cut-off, BPF is not used.
    {"FSK G3RUH 9600bd", ModemFamily::kG3ruh, 0, 9600, 9600, 7000, 8000},
}};

// The 9600-baud modem needs at least four samples a bit, receiving and transmitting.
inline constexpr std::uint32_t kMinG3ruhSampleRate = 38400;

// Index of the entry whose name equals the text exactly; 0 when there is none.
int ModemIndexOfName(std::string_view name);

}  // namespace tonegate
