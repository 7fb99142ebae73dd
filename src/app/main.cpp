/*
 * Starts the program from its command line. Help, version and the device list are answered at
 * once. Otherwise the settings file path is settled, taking along settings left in a build folder,
 * and either the window or the headless TNC runs. The headless run wires a Station to a HeadlessUi
 * under a QCoreApplication and starts the engine. It ends with status 1 when the input or a
 * requested server fails; otherwise it runs the event loop until a signal or the end of the input,
 * then shuts the engine down.
 */
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/device_list.h"
#include "app/headless_ui.h"
#include "app/run_window.h"
#include "app/station.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/settings_location.h"
#include "tonegate_version.h"

namespace {

using namespace tonegate;

std::filesystem::path ExeDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the working directory is taken as the program's folder.
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

SettingsPlaces ThisMachinesPlaces() {
  SettingsPlaces places;
  places.ProgramDir = ExeDir();
  // access() tests write permission for the real user, not the effective one.
  places.ProgramDirWritable = ::access(places.ProgramDir.c_str(), W_OK) == 0;
  std::error_code ec;
  // Canonical forms make a path reached through symlinks or ".." compare equal to the install
  // folder; weakly_canonical also accepts folders that do not exist.
  places.ProgramDirInstalled =
      std::filesystem::weakly_canonical(places.ProgramDir, ec) ==
      std::filesystem::weakly_canonical(std::filesystem::path(TONEGATE_INSTALL_BINDIR), ec);
  places.ProgramDirIsBuild = std::filesystem::weakly_canonical(places.ProgramDir, ec) ==
                             std::filesystem::weakly_canonical(std::filesystem::path(TONEGATE_BUILD_BINDIR), ec);
  places.XdgConfigHome = Environment("XDG_CONFIG_HOME");
  places.Home = Environment("HOME");
  // Without HOME, the home folder that the password database gives the real user is used; if that
  // is missing too, Home stays empty.
  if (places.Home.empty()) {
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
      places.Home = user->pw_dir;
    }
  }
  return places;
}

// Builds before this one kept their settings beside the program, where `make clean` removes
// them: the first run that looks elsewhere takes them along instead of starting afresh.
void AdoptBuildFolderSettings(const std::filesystem::path& old, const std::filesystem::path& current) {
  std::error_code ec;
  // Copies only when the old file exists and the new one does not, so a later run never overwrites
  // settings already in the new place.
  if (!std::filesystem::exists(old, ec) || std::filesystem::exists(current, ec)) return;
  std::string reason = CreateFolders(current.parent_path());
  // CreateFolders gives an empty string on success, otherwise the reason; when copy_file fails,
  // the reason is taken from ec.
  if (reason.empty() && !std::filesystem::copy_file(old, current, ec)) reason = ec.message();
  if (!reason.empty()) {
    std::fprintf(stderr, "tonegate: warning: cannot copy the settings of %s to %s (%s)\n", old.c_str(),
                 current.c_str(), reason.c_str());
    return;
  }
  std::fprintf(stderr, "tonegate: info: settings now live in %s (copied from %s)\n", current.c_str(),
               old.c_str());
}

// A window needs a display: X11, Wayland, or a platform named explicitly (offscreen, vnc ...).
bool DisplayAvailable() {
  return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty() ||
         !Environment("QT_QPA_PLATFORM").empty();
}

int RunHeadless(int& argc, char** argv, const Options& options) {
  QCoreApplication application(argc, argv);
  // Monitor lines go to stdout unless the transmitted audio does.
  HeadlessUi ui(options.AudioOut == "-" ? STDERR_FILENO : STDOUT_FILENO, options.Levels);
  Station station(options, ui);
  const std::unique_ptr<QSocketNotifier> signalNotifier = QuitOnSignals(application);
  station.QuitAfterInput(application);
  Engine& tnc = station.Tnc();
  const std::string config = std::filesystem::absolute(options.Config).string();
  station.AdviseOnSound("'tonegate --list-devices' shows the sound devices; set SndRXDeviceName in " + config +
                            ", or receive from an audio file with --audio-in FILE.",
                        "'tonegate --list-devices' shows the sound devices; set SndTXDeviceName in " + config +
                            ", or transmit into an audio file with --audio-out FILE.");
  tnc.Start();
  // The engine has told why. Without its input the run has nothing to do and would never end;
  // without a server it was asked for, a service manager should see the failure and say so.
  if (station.InputFailed() || tnc.ServerFailed()) {
    tnc.Shutdown();
    return 1;
  }
  // Returns when the signal notifier or the end-of-input timer quits the loop.
  const int result = application.exec();
  tnc.Shutdown();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.Do) {
    case CommandLine::Action::kWrong:
      // A wrong command line exits with 2; help, version and the device list exit with 0.
      std::fprintf(stderr, "tonegate: %s\nTry 'tonegate --help'.\n", line.Complaint.c_str());
      return 2;
    case CommandLine::Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::puts("tonegate " TONEGATE_VERSION);
      return 0;
    case CommandLine::Action::kListDevices:
      std::fputs(DeviceListText(ListAlsaDevices(), FindPttPorts()).c_str(), stdout);
      return 0;
    case CommandLine::Action::kRun:
      break;
  }
  Options& options = line.Run;
  // A settings path given on the command line is kept as given; only a missing one is derived from
  // this machine's folders.
  if (options.Config.empty()) {
    const SettingsPlaces places = ThisMachinesPlaces();
    options.Config = DefaultSettingsFile(places);
    if (places.ProgramDirIsBuild) AdoptBuildFolderSettings(places.ProgramDir / kSettingsFileName, options.Config);
  }
  // The window runs only when headless was not asked for and a display exists; otherwise the
  // headless run is used, so the program still works without a display.
  if (!options.Headless && DisplayAvailable()) return RunWindow(argc, argv, options);
  return RunHeadless(argc, argv, options);
}
