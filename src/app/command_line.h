#pragma once

#include <string>
#include <vector>

#include "app/station.h"

namespace tonegate {

// What the command line asks for.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kListDevices, kWrong };
  Action Do = Action::kRun;
  Options Run;            // Run.Config stays empty unless --config names a file
  std::string Complaint;  // with kWrong: what is wrong, in one line
};

// The arguments after the program name. Options take their value as the next argument or after
// "=" ("--config=FILE").
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace tonegate
