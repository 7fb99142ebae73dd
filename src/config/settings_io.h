#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_file.h"
#include "config/settings.h"

namespace tonegate {

// Reads every key of every section in file order and applies the load-time rules: saved
// server copies, sample rates, view flags, the global rules and, per channel, the gain,
// lists and link rules. The modem settings of each channel are applied afterwards by the
// caller (ApplyModem), which also designs the filters.
void ReadSettings(const IniFile& ini, Settings& settings);

// Writes exactly the keys the program owns; every other key of the file is left as it is.
void WriteSettings(const Settings& settings, IniFile& ini);

// The validation half of applying a channel's modem settings: widths, taps, receiver fan and
// modem type limits, the modem type's parameters (and filter set while Default is set),
// the transmit copies and the centre-frequency limits.
void ApplyModemSettings(Settings& settings, int channel);

struct FrequencyLimits {
  std::uint16_t Lower = 0;
  std::uint16_t Upper = 0;
};

// The centre frequencies at which the whole receiver fan of the channel fits in the band.
FrequencyLimits CentreFrequencyLimits(const Settings& settings, int channel);
// The lower limit first, then the upper one, which wins when the two cross.
float LimitCentreFrequency(float frequency, FrequencyLimits limits);

// Sample rate corrected by a clock error in parts per million.
float CorrectedRate(std::uint16_t sampleRate, std::int32_t ppm);

// Whether the channel's modem can work at the sample rates: the 9600-baud modem needs
// kMinG3ruhSampleRate for receiving and transmitting; every other modem runs at any rate.
bool ModemRuns(const Settings& settings, int channel);
// Why it cannot, for the user; nothing when it can.
std::optional<std::string> SampleRateProblem(const Settings& settings, int channel);

// The main window's caption with the modem types in use.
std::string TitleText(const Settings& settings);

// "ab1cd, , ef2gh-3" -> {"AB1CD-0", "EF2GH-3"} (the caller upper-cases the text first).
std::vector<std::string> ParseCallList(std::string_view text);
// "62, x, 300, 33" -> {"\x3e", "\x21"}: decimal byte values as one-octet strings.
std::vector<std::string> ParseTypeList(std::string_view text);

}  // namespace tonegate
