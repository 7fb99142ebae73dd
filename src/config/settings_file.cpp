#include "config/settings_file.h"

#include "config/ini_file.h"
#include "config/settings_io.h"

namespace tonegate {

void LoadSettingsFile(const std::filesystem::path& path, Settings& settings, MessageSink& messages) {
  IniFile ini;
  std::string error;
  if (!ini.Load(path, error)) messages.ShowMessage(MessageKind::Error, error);
  ReadSettings(ini, settings);
}

bool SaveSettingsFile(const std::filesystem::path& path, const Settings& settings, MessageSink& messages) {
  // Reread the file so that keys of other programs, and hand edits made while we ran, survive.
  IniFile ini;
  std::string error;
  if (!ini.Load(path, error)) {
    messages.ShowMessage(MessageKind::Error, error + "; the settings were not saved");
    return false;
  }
  WriteSettings(settings, ini);
  if (!ini.Save(path, error)) {
    messages.ShowMessage(MessageKind::Error, error);
    return false;
  }
  return true;
}

}  // namespace tonegate
