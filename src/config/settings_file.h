#pragma once

#include <filesystem>
#include <string>

#include "base/messages.h"
#include "config/settings.h"

namespace tonegate {

// Reads the settings file into the settings and applies the load-time rules. A missing file
// leaves every default; a file that exists but cannot be read is reported and ignored, and so is
// a section that appears again after its first appearance.
void LoadSettingsFile(const std::filesystem::path& path, Settings& settings, MessageSink& messages);

// Writes the program's keys into the file, keeping every other section, key and comment, and
// creates the file's missing folders. A file that already reads exactly as it would be written
// is not touched.
// A failure is reported, naming the file and the reason, and leaves an existing file exactly as
// it was.
bool SaveSettingsFile(const std::filesystem::path& path, const Settings& settings, MessageSink& messages);

// Creates the missing folders of a path, private to the user as the XDG rules ask. Empty when
// they exist, else why they could not be made.
std::string CreateFolders(const std::filesystem::path& folder);

}  // namespace tonegate
