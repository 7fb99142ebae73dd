/*
 * Turns the program's arguments into a CommandLine: the run options and one action, or kWrong with
 * a one-line complaint. ParseCommandLine walks the arguments once, in order. It splits
 * "--name=value" at the first '=', so "--config=a=b" gives "a=b". The three value options take
 * that value or else the next argument, through TakesValue and SetValue, which must name the same
 * three options. A later action flag replaces an earlier one ("--help --version" gives kVersion),
 * and the first error ends parsing.
 */
#include "app/command_line.h"

#include <optional>

namespace tonegate {

std::string UsageText() {
  return "Usage: tonegate [--headless] [--config FILE] [--audio-in FILE|-] [--audio-out FILE|-] [--fast]\n"
         "                [--levels]\n"
         "       tonegate --list-devices | --help | --version\n"
         "A sound-card TNC for AX.25 packet radio, with an AGWPE server (port 8000) and a KISS server\n"
         "(port 8100, off until Server=1 in section [KISS]).\n"
         "  --headless        run without a window (the default when there is no display)\n"
         "  --config FILE     the settings file (default: ~/.config/tonegate/tonegate.ini, or\n"
         "                    tonegate.ini beside a portable copy of the program)\n"
         "  --audio-in FILE   receive from an audio file (WAV, FLAC, ...) or raw 16-bit stereo on stdin (-)\n"
         "                    instead of the sound card; the program ends after the input\n"
         "  --audio-out FILE  transmit into a WAV file or raw 16-bit stereo on stdout (-)\n"
         "  --fast            process an input file as fast as possible; the link timers follow the audio\n"
         "  --levels          headless: each received frame's first line also gives the input's peak\n"
         "                    level while the frame was heard (dBFS), for setting the receiver's volume\n"
         "  --list-devices    list the sound devices and the PTT ports that the settings can name\n"
         "  -h, --help        this text\n"
         "  --version         the version\n"
         "See tonegate(1) for the settings file and what the program writes.\n";
}

namespace {

bool TakesValue(const std::string& name) {
  return name == "--config" || name == "--audio-in" || name == "--audio-out";
}

// Only called after TakesValue has matched, so the else branch stands for --audio-out.
void SetValue(Options& options, const std::string& name, const std::string& value) {
  if (name == "--config") {
    options.Config = value;
  } else if (name == "--audio-in") {
    options.AudioIn = value;
  } else {
    options.AudioOut = value;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // Returns a copy of line with kWrong set; any Run fields set by earlier arguments stay in it.
  const auto wrong = [&line](std::string complaint) {
    line.Do = CommandLine::Action::kWrong;
    line.Complaint = std::move(complaint);
    return line;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only arguments that start with "--" are split, so "-h=x" stays whole and ends as an unknown
    // option.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (TakesValue(name)) {
      // The next argument is taken whatever it looks like, so "--audio-in -" gives "-" and
      // "--config --fast" gives "--fast" as the file. A value option as the last argument, or
      // "--config=", gets the complaint.
      if (!value && i + 1 < args.size()) value = args[++i];
      if (!value || value->empty()) return wrong("option '" + name + "' needs a value");
      SetValue(line.Run, name, *value);
    } else if (value) {
      // A flag given a value, such as "--fast=1", is refused instead of being ignored.
      return wrong("option '" + name + "' takes no value");
    } else if (name == "--headless") {
      line.Run.Headless = true;
    } else if (name == "--fast") {
      line.Run.Fast = true;
    } else if (name == "--levels") {
      line.Run.Levels = true;
    } else if (name == "--help" || name == "-h") {
      line.Do = CommandLine::Action::kHelp;
    } else if (name == "--version") {
      line.Do = CommandLine::Action::kVersion;
    } else if (name == "--list-devices") {
      line.Do = CommandLine::Action::kListDevices;
    } else if (name.starts_with("-")) {
      return wrong("unknown option '" + name + "'");
    } else {
      return wrong("unexpected argument '" + name + "'");
    }
  }
  return line;
}

}  // namespace tonegate
