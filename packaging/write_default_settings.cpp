// Writes the settings file a package installs for the service: every key at its default, after
// a few lines that say where to start.

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/ini_file.h"
#include "config/settings_io.h"

int main(int argc, char** argv) {
  using namespace tonegate;
  if (argc != 2) {
    std::fputs("usage: write_default_settings FILE\n", stderr);
    return 2;
  }
  Settings settings;
  ApplyModemSettings(settings, 1);
  ApplyModemSettings(settings, 2);
  IniFile ini;
  ini.Parse(
      "; Settings of the Tonegate service (tonegate.service), read when it starts:\n"
      "; systemctl restart tonegate after a change.\n"
      "; 'tonegate --list-devices' shows the names SndRXDeviceName and SndTXDeviceName take and\n"
      "; the values of PTT; tonegate(1) explains the keys.\n");
  WriteSettings(settings, ini);
  std::error_code ec;
  std::filesystem::remove(argv[1], ec);
  std::string error;
  if (!ini.Save(argv[1], error)) {
    std::fprintf(stderr, "write_default_settings: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
