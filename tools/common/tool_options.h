#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "config/settings.h"

namespace tonegate {

inline constexpr int kToolChannel = 1;  // the tools work on channel A

std::optional<long> NumberIn(const char* text, long low, long high);
std::optional<double> DecimalIn(const char* text, double low, double high);

// Messages of the settings code as lines on standard error.
class StderrMessages final : public MessageSink {
 public:
  explicit StderrMessages(std::string program) : program_(std::move(program)) {}
  void ShowMessage(MessageKind, const std::string& text) override;

 private:
  std::string program_;
};

// The settings of channel A as the tools take them from the command line: a settings file to
// start from, then the modem type, the centre frequency and the receiver fan (which also bounds
// the centre frequency), then each tool's own overrides, in the order given.
class ChannelOptions {
 public:
  enum class Result { kOther, kTaken, kBad };

  static constexpr const char* kShortOptions = "m:f:p:s:";
  // Long-only options of a tool take codes from here on.
  static constexpr int kFirstToolOption = 257;
  static constexpr const char* kUsage =
      "  --config FILE        start from the channel A settings of this settings file\n"
      "  -m, --modem TYPE     modem type by name (\"AFSK AX.25 1200bd\") or index 0..12;\n"
      "                       default: the settings file's, else AFSK AX.25 1200bd\n"
      "  -f, --freq HZ        centre frequency\n"
      "  -p, --pairs N        pairs of additional receivers, 0..8\n"
      "  -s, --spacing HZ     spacing of the additional receivers, 1..100\n";

  // The getopt_long entries of the shared options, to be followed by the tool's own and the
  // terminating entry.
  static std::vector<option> LongOptions();

  // One option as getopt_long returned it. kBad names what was wrong in what.
  Result Take(int option, const char* argument, std::string& what);
  // A tool's own setting, applied in command-line order after the shared ones before it.
  void Override(std::function<void(Settings&)> change) { overrides_.push_back(std::move(change)); }
  // The receive sample rate, chosen on the command line.
  void SetReceiveRate(std::uint16_t rate);

  // The defaults, the settings file, the overrides; then the corrected rates and channel A's
  // modem settings applied. The 9600-baud modem runs at kToolG3ruhRate where the settings' rates
  // are too low for it, unless the receive rate was chosen; nothing, after a message, when the
  // modem cannot run at the rates.
  std::optional<Settings> Build(MessageSink& messages) const;

 private:
  std::optional<std::string> config_;
  std::vector<std::function<void(Settings&)>> overrides_;
  bool receiveRateChosen_ = false;
};

inline constexpr std::uint16_t kToolG3ruhRate = 48000;

}  // namespace tonegate
