#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dsp/accepted_frames.h"

namespace tonegate::test {

// True when every program named is on the path.
bool ProgramsAvailable(const std::vector<std::string>& programs);

// Runs a shell command; its standard output, or nothing when it fails.
std::optional<std::string> CommandOutput(const std::string& command);

struct ToolRun {
  int Status = -1;
  std::string Output;  // standard output and standard error
};

// Runs a program with its arguments (a shell text) and collects its exit status and output.
ToolRun RunTool(const std::string& program, const std::string& arguments);

// The frames of atest's hex dumps ("-h"), without their FCS, in order.
std::vector<std::string> ParseAtestHex(const std::string& output);

// Channel 1 of the settings receiving the left channel of an audio file (resampled to the
// receive rate).
std::vector<ReceivedFrame> DecodeAudioFile(const Settings& settings, const std::filesystem::path& path);

// A frame string without its FCS.
inline std::string WithoutFcs(const std::string& frame) {
  return frame.substr(0, frame.size() - 2);
}

}  // namespace tonegate::test
