#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/headless_ui.h"
#include "app/run_window.h"
#include "app/station.h"
#include "config/settings.h"
#include "config/settings_io.h"

namespace {

using namespace tonegate;

// The folder of the executable; the settings file lives there unless --config says otherwise.
std::filesystem::path ExeDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate [--headless] [--config FILE] [--audio-in FILE|-] [--audio-out FILE|-] [--fast]\n"
      "                [--levels]\n"
      "  --headless        run without a window (the default when there is no display)\n"
      "  --config FILE     settings file (default: tonegate.ini beside the program)\n"
      "  --audio-in FILE   receive from an audio file (WAV, FLAC, ...) or raw 16-bit stereo on stdin (-)\n"
      "                    instead of the sound card; the program ends after the input\n"
      "  --audio-out FILE  transmit into a WAV file or raw 16-bit stereo on stdout (-)\n"
      "  --fast            process an input file as fast as possible; the link timers follow the audio\n"
      "  --levels          headless: each received frame's first line also gives the input's peak\n"
      "                    level while the frame was heard (dBFS), for setting the receiver's volume\n",
      out);
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A window needs a display: X11, Wayland, or a platform named explicitly (offscreen, vnc ...).
bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunHeadless(int& argc, char** argv, const Options& options) {
  QCoreApplication application(argc, argv);
  // Monitor lines go to stdout unless the transmitted audio does.
  HeadlessUi ui(options.AudioOut == "-" ? STDERR_FILENO : STDOUT_FILENO, options.Levels);
  Station station(options, ui);
  const std::unique_ptr<QSocketNotifier> signalNotifier = QuitOnSignals(application);
  station.QuitAfterInput(application);
  Engine& tnc = station.Tnc();
  tnc.Start();
  std::fprintf(stderr, "tonegate: %s; settings in %s\n", TitleText(tnc.Config()).c_str(),
               std::filesystem::absolute(options.Config).c_str());
  // The engine has told why; without its input the run has nothing to do and would never end.
  if (station.InputFailed()) {
    tnc.Shutdown();
    return 1;
  }
  const int result = application.exec();
  tnc.Shutdown();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.Config = ExeDir() / kSettingsFileName;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--config" && hasValue) {
      options.Config = args[++i];
    } else if (args[i] == "--audio-in" && hasValue) {
      options.AudioIn = args[++i];
    } else if (args[i] == "--audio-out" && hasValue) {
      options.AudioOut = args[++i];
    } else if (args[i] == "--fast") {
      options.Fast = true;
    } else if (args[i] == "--levels") {
      options.Levels = true;
    } else if (args[i] == "--headless") {
      options.Headless = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tonegate: unknown argument '%s'\n", args[i].c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!options.Headless && DisplayAvailable()) return RunWindow(argc, argv, options);
  return RunHeadless(argc, argv, options);
}
