#include "config/settings_location.h"

#include "config/settings.h"

namespace tonegate {

std::filesystem::path DefaultSettingsFile(const SettingsPlaces& places) {
  const std::filesystem::path beside = places.ProgramDir / kSettingsFileName;
  if (places.ProgramDirWritable && !places.ProgramDirInstalled && !places.ProgramDirIsBuild) return beside;
  // Relative paths in the XDG variables are to be ignored, as the base-directory rules say.
  std::filesystem::path configHome = places.XdgConfigHome;
  if (!configHome.is_absolute()) {
    const std::filesystem::path home = places.Home;
    if (!home.is_absolute()) return beside;
    configHome = home / ".config";
  }
  return configHome / "tonegate" / kSettingsFileName;
}

}  // namespace tonegate
