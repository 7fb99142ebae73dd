/*
 * Parses the options that all tools share for channel A and turns them, with each tool's own
 * overrides, into one Settings value. Take records a settings file path or queues a change closure
 * in command-line order. Build then starts from defaults, loads the file, and runs the closures,
 * so a later option wins over an earlier one and over the file. The derived rates and modem
 * settings are computed only after the closures have run. NumberIn and DecimalIn are the strict
 * range checks used by the tools' own option parsing.
 */
#include "tool_options.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "config/modem_types.h"
#include "config/settings_file.h"
#include "config/settings_io.h"

namespace tonegate {
namespace {

// Sits just below the tools' long-only codes and above every single-character code getopt_long can
// return, so --config cannot clash with either.
constexpr int kConfigOption = ChannelOptions::kFirstToolOption - 1;

std::optional<std::uint32_t> ModemTypeOf(const std::string& text) {
  // An in-range index is tried first. Text that is not an index, or is out of range, falls through
  // to a case-insensitive match against the names in the modem table.
  if (const std::optional<long> index = NumberIn(text.c_str(), 0, kModemTypeCount - 1)) {
    return static_cast<std::uint32_t>(*index);
  }
  for (int i = 0; i < kModemTypeCount; ++i) {
    if (EqualsIgnoreCase(kModemTypes[static_cast<std::size_t>(i)].Name, text))
      return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<long> NumberIn(const char* text, long low, long high) {
  const std::optional<std::int64_t> value = ParseInteger(text);
  // Both bounds are inclusive; text that does not parse, or parses outside them, gives nothing.
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<long>(*value);
}

std::optional<double> DecimalIn(const char* text, double low, double high) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The whole text must be a number, so empty text or trailing characters are refused. The negated
  // range test also refuses NaN, because every comparison with NaN is false.
  if (end == text || *end != '\0' || !(value >= low && value <= high)) return std::nullopt;
  return value;
}

void StderrMessages::ShowMessage(MessageKind, const std::string& text) {
  // The message kind is ignored; every message is one line prefixed with the program name.
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
}

std::vector<option> ChannelOptions::LongOptions() {
  return {{"config", required_argument, nullptr, kConfigOption},
          {"modem", required_argument, nullptr, 'm'},
          {"freq", required_argument, nullptr, 'f'},
          {"pairs", required_argument, nullptr, 'p'},
          {"spacing", required_argument, nullptr, 's'}};
}

// kOther means the option is not a shared one and is left to the tool. Values are checked here,
// but only queued as overrides, so nothing touches Settings until Build.
ChannelOptions::Result ChannelOptions::Take(int option, const char* argument, std::string& what) {
  switch (option) {
    case kConfigOption:
      config_ = argument;
      return Result::kTaken;
    case 'm':
      if (const std::optional<std::uint32_t> type = ModemTypeOf(argument)) {
        Override([type = *type](Settings& s) { s.Channel[kToolChannel].ModemType = type; });
        return Result::kTaken;
      }
      what = "modem type";
      return Result::kBad;
    case 'f':
      // Stored as a float centre frequency; 0 and values beyond 32767 are refused.
      if (const std::optional<long> centre = NumberIn(argument, 1, 32767)) {
        Override(
            [centre = *centre](Settings& s) { s.Channel[kToolChannel].RXFreq = static_cast<float>(centre); });
        return Result::kTaken;
      }
      what = "centre frequency";
      return Result::kBad;
    case 'p':
      if (const std::optional<long> pairs = NumberIn(argument, 0, 8)) {
        Override([pairs = *pairs](Settings& s) {
          s.Channel[kToolChannel].NRRcvrPairs = static_cast<std::uint8_t>(pairs);
        });
        return Result::kTaken;
      }
      what = "number of receiver pairs";
      return Result::kBad;
    case 's':
      if (const std::optional<long> spacing = NumberIn(argument, 1, 100)) {
        Override([spacing = *spacing](Settings& s) {
          s.Channel[kToolChannel].RcvrShift = static_cast<std::uint16_t>(spacing);
        });
        return Result::kTaken;
      }
      what = "receiver spacing";
      return Result::kBad;
    default:
      return Result::kOther;
  }
}

void ChannelOptions::SetReceiveRate(std::uint16_t rate) {
  // The flag lets Build tell an explicit receive rate apart from one that came from the defaults
  // or the file.
  receiveRateChosen_ = true;
  Override([rate](Settings& s) { s.RXSampleRate = rate; });
}

std::optional<Settings> ChannelOptions::Build(MessageSink& messages) const {
  Settings settings;
  // Modem type 1 is the default, used unless the settings file or -m changes it.
  settings.Channel[kToolChannel].ModemType = 1;
  if (config_) LoadSettingsFile(*config_, settings, messages);
  for (const std::function<void(Settings&)>& change : overrides_) change(settings);
  const std::uint32_t type = settings.Channel[kToolChannel].ModemType;
  // The bound check guards the table lookup against a modem type from the settings file that is
  // outside the table.
  if (type < kModemTypeCount && kModemTypes[type].Class == ModemFamily::kG3ruh) {
    // An explicit -r rate is left alone even if it is too low, so that SampleRateProblem reports
    // it instead of it being silently replaced. The transmit rate has no such option and is always
    // raised.
    if (!receiveRateChosen_ && settings.RXSampleRate < kMinG3ruhSampleRate)
      settings.RXSampleRate = kToolG3ruhRate;
    if (settings.TXSampleRate < kMinG3ruhSampleRate) settings.TXSampleRate = kToolG3ruhRate;
  }
  // The corrected rates come after the overrides and the G3RUH raise, so they reflect the final
  // nominal rates.
  settings.RXRate = CorrectedRate(settings.RXSampleRate, settings.RX_corr_PPM);
  settings.TXRate = CorrectedRate(settings.TXSampleRate, settings.TX_corr_PPM);
  ApplyModemSettings(settings, kToolChannel);
  // The check runs last, on the fully applied settings; on failure the message goes to the sink
  // and the caller gets nothing.
  if (const std::optional<std::string> problem = SampleRateProblem(settings, kToolChannel)) {
    messages.ShowMessage(MessageKind::Error, *problem);
    return std::nullopt;
  }
  return settings;
}

}  // namespace tonegate
