#pragma once

#include <string>
#include <vector>

#include "config/settings.h"

// The lines the program says as it starts, so an operator sees at once what runs: the settings
// file, each channel's modem and sound, PTT, and where the host servers listen.

namespace tonegate {

enum class ServerState { kOff, kListening, kFailed };

// What start-up found besides the settings.
struct StartupFacts {
  std::string SettingsFile;
  std::string CaptureDevice;  // as the operator knows it: a device name, a file, a pipe
  std::string PlaybackDevice;
  bool PttOpen = false;
  ServerState Agw = ServerState::kOff;
  ServerState Kiss = ServerState::kOff;
  bool KissLinkOpen = false;
};

std::vector<std::string> StartupSummary(const Settings& settings, const StartupFacts& facts);

}  // namespace tonegate
