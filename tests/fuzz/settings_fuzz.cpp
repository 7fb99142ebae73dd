// A settings file as anyone may have edited it: the INI reader, the load-time rules, applying both
// channels' modems, and writing it back. The values the rest of the program divides by and tunes
// with must come out usable, and a saved file must read back to the same settings.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/ini_file.h"
#include "config/settings_io.h"

namespace {

using namespace tonegate;

Settings Load(const IniFile& ini) {
  Settings settings;
  ReadSettings(ini, settings);
  ApplyModemSettings(settings, 1);
  ApplyModemSettings(settings, 2);
  return settings;
}

bool Usable(const Settings& s) {
  if (!(s.RXRate > 0) || !(s.TXRate > 0) || !std::isfinite(s.RXRate) || !std::isfinite(s.TXRate)) return false;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const ChannelSettings& c = s.Channel[channel];
    if (!std::isfinite(c.RXFreq) || !std::isfinite(c.TXFreq) || c.ModemType >= kModemTypeCount) return false;
  }
  return true;
}

// What the file says of a channel once applied; a second load must give the same.
bool SameChannels(const Settings& a, const Settings& b) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const ChannelSettings& x = a.Channel[channel];
    const ChannelSettings& y = b.Channel[channel];
    if (x.RXFreq != y.RXFreq || x.ModemType != y.ModemType || x.BPF != y.BPF || x.TxDelay != y.TxDelay ||
        x.DigiCalls != y.DigiCalls || x.ExcludedTypes != y.ExcludedTypes || x.Maxframe != y.Maxframe) {
      return false;
    }
  }
  return a.RXSampleRate == b.RXSampleRate && a.AGW.Port == b.AGW.Port && a.PTT == b.PTT &&
         a.DisableUnit == b.DisableUnit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IniFile ini;
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const Settings first = Load(ini);
  if (!Usable(first)) std::abort();

  WriteSettings(first, ini);
  IniFile saved;
  saved.Parse(ini.Text());
  const Settings second = Load(saved);
  if (!SameChannels(first, second)) std::abort();
  // Saving again changes nothing.
  WriteSettings(second, saved);
  if (saved.Text() != ini.Text()) std::abort();
  return 0;
}
