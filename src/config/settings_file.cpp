#include "config/settings_file.h"

#include "config/ini_file.h"
#include "config/settings_io.h"

namespace tonegate {

std::string CreateFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::exists(folder, ec)) return {};
  if (std::string reason = CreateFolders(folder.parent_path()); !reason.empty()) return reason;
  std::filesystem::create_directory(folder, ec);
  if (!ec) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  return ec ? "cannot create folder " + folder.string() + " (" + ec.message() + ")" : std::string();
}

void LoadSettingsFile(const std::filesystem::path& path, Settings& settings, MessageSink& messages) {
  IniFile ini;
  std::string error;
  if (!ini.Load(path, error)) messages.ShowMessage(MessageKind::Error, error);
  for (const std::string& section : ini.RepeatedSections()) {
    messages.ShowMessage(MessageKind::Warning, "Section [" + section + "] appears more than once in " +
                                                   path.string() + "; only the first is read.");
  }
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
  // A file that already reads exactly as we would write it stays as it is: a settings file in a
  // folder the program may not write (a service's /etc) is no error then, and its time stamp
  // tells the truth.
  const std::string before = ini.Text();
  WriteSettings(settings, ini);
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && ini.Text() == before) return true;
  if (const std::string reason = CreateFolders(path.parent_path()); !reason.empty()) {
    messages.ShowMessage(MessageKind::Error, "Cannot save settings to " + path.string() + ": " + reason);
    return false;
  }
  if (!ini.Save(path, error)) {
    messages.ShowMessage(MessageKind::Error, error);
    return false;
  }
  return true;
}

}  // namespace tonegate
