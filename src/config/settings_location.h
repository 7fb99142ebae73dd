#pragma once

#include <filesystem>
#include <string>

namespace tonegate {

// What decides where the settings file is when the command line names none.
struct SettingsPlaces {
  std::filesystem::path ProgramDir;  // the folder of the executable
  bool ProgramDirWritable = false;
  // The folder the program is installed in (a package's /usr/bin): even root, who may write
  // there, keeps no settings in it.
  bool ProgramDirInstalled = false;
  std::string XdgConfigHome;  // $XDG_CONFIG_HOME as it is, possibly empty
  std::string Home;           // the user's home folder, possibly empty
  // The folder the program was built in: settings there would go with `make clean`.
  bool ProgramDirIsBuild = false;
};

// Beside the program while its folder is writable and neither where it is installed nor where
// it was built (a portable copy); otherwise $XDG_CONFIG_HOME/tonegate/tonegate.ini, with
// ~/.config standing in for an unset or relative $XDG_CONFIG_HOME. With no home folder at all it
// stays beside the program.
std::filesystem::path DefaultSettingsFile(const SettingsPlaces& places);

}  // namespace tonegate
