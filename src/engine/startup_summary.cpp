/*
 * Builds the lines printed at start-up, one line each for the title and settings file, each
 * channel, PTT, the AGWPE and KISS servers, and the KISS serial line when one is set. Each line is
 * taken from the settings together with what start-up found (StartupFacts); nothing is opened or
 * checked here.
 */
#include "engine/startup_summary.h"

#include "base/round.h"
#include "config/modem_types.h"
#include "config/settings_io.h"

namespace tonegate {
namespace {

std::string ChannelLine(const Settings& settings, const StartupFacts& facts, int channel) {
  std::string line = std::string("Channel ") + (channel == 1 ? "A (left): " : "B (right): ");
  // Channel B is reported as off whenever DualChan is unset, without looking at its modem.
  if (channel == 2 && !settings.DualChan) return line + "off (DualChan=0)";
  const ChannelSettings& c = settings.Channel[channel];
  // A ModemType beyond the table falls back to entry 0 for the name.
  line += std::string(kModemTypes[c.ModemType < kModemTypeCount ? c.ModemType : 0].Name);
  if (!ModemRuns(settings, channel)) {
    return line + ", off: needs a sample rate of at least " + std::to_string(kMinG3ruhSampleRate) + " Hz";
  }
  // G3RUH runs in baseband, so it has no centre frequency to show.
  if (c.ModemClass == ModemFamily::kG3ruh) {
    line += ", baseband";
  } else {
    line += ", centre " + std::to_string(static_cast<long>(Round(c.RXFreq))) + " Hz";
  }
  return line + "; sound in " + facts.CaptureDevice + " at " + std::to_string(settings.RXSampleRate) +
         " Hz, out " + facts.PlaybackDevice + " at " + std::to_string(settings.TXSampleRate) + " Hz";
}

std::string ServerLine(const char* name, const ServerSettings& server, ServerState state) {
  const std::string where = server.Bind + ":" + std::to_string(server.Port);
  switch (state) {
    case ServerState::kListening:
      return std::string(name) + " server: listening on " + where;
    case ServerState::kFailed:
      return std::string(name) + " server: not listening (" + where + " could not be opened)";
    case ServerState::kOff:
      // kOff, like any value outside the enum, falls through to the "off" line below.
      break;
  }
  return std::string(name) + " server: off";
}

}  // namespace

std::vector<std::string> StartupSummary(const Settings& settings, const StartupFacts& facts) {
  std::vector<std::string> lines{TitleText(settings) + "; settings in " + facts.SettingsFile};
  for (int channel = 1; channel <= kChannelCount; ++channel)
    lines.push_back(ChannelLine(settings, facts, channel));
  // The literal PTT value "NONE" means no keying at all, so "not open" is not reported for it.
  if (settings.PTT == "NONE") {
    lines.push_back("PTT: none (no transmitter is keyed; set PTT in section [Init])");
  } else {
    lines.push_back("PTT: " + settings.PTT + (facts.PttOpen ? "" : " (not open)"));
  }
  lines.push_back(ServerLine("AGWPE", settings.AGW, facts.Agw));
  lines.push_back(ServerLine("KISS", settings.KISS, facts.Kiss));
  if (!settings.KissPtyLink.empty()) {
    lines.push_back("KISS serial line: " + settings.KissPtyLink + (facts.KissLinkOpen ? "" : " (not open)"));
  }
  return lines;
}

}  // namespace tonegate
