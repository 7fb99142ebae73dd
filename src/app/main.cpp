#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.h"
#include "config/settings_file.h"
#include "config/settings_io.h"

namespace {

using tonegate::MessageKind;

class StderrMessages final : public tonegate::MessageSink {
 public:
  void ShowMessage(MessageKind kind, const std::string& text) override {
    const char* prefix = kind == MessageKind::Error ? "error" : kind == MessageKind::Warning ? "warning" : "info";
    std::fprintf(stderr, "tonegate: %s: %s\n", prefix, text.c_str());
  }
};

// The folder of the executable; the settings file lives there unless --config says otherwise.
std::filesystem::path ExeDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate [--config FILE]\n"
      "  --config FILE   settings file (default: tonegate.ini beside the program)\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path config = ExeDir() / tonegate::kSettingsFileName;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tonegate: unknown argument '%s'\n", args[i].c_str());
      Usage(stderr);
      return 2;
    }
  }

  StderrMessages messages;
  tonegate::Settings settings;
  tonegate::LoadSettingsFile(config, settings, messages);
  tonegate::ApplyModemSettings(settings, 1);
  tonegate::ApplyModemSettings(settings, 2);
  std::printf("%s\nSettings: %s\n", tonegate::TitleText(settings).c_str(),
              std::filesystem::absolute(config).c_str());
  return tonegate::SaveSettingsFile(config, settings, messages) ? 0 : 1;
}
