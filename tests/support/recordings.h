#pragma once

#include <filesystem>
#include <string>

namespace tonegate::test {

// A recording by its path below the recordings folder ("afsk1200/satrec_ao27.wav"): from the
// project's test data, else from the shared corpus beside a checkout (or where TONEGATE_CORPUS names it), which also holds the few
// whose licences do not let the project carry them. Empty when neither has it.
std::filesystem::path Recording(const std::string& name);

// Where the project keeps its recordings: tests/data/recordings.
std::filesystem::path ProjectRecordings();

}  // namespace tonegate::test
