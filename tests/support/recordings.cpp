#include "support/recordings.h"

namespace tonegate::test {

std::filesystem::path ProjectRecordings() {
  return std::filesystem::path(TONEGATE_SOURCE_DIR) / "tests" / "data" / "recordings";
}

std::filesystem::path Recording(const std::string& name) {
  const std::filesystem::path shared =
      std::filesystem::path(TONEGATE_SOURCE_DIR) / ".." / "shared" / "corpus";
  for (const std::filesystem::path& folder : {ProjectRecordings(), shared}) {
    std::error_code ec;
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
  }
  return {};
}

}  // namespace tonegate::test
