/*
 * Finds test recordings by relative name, first in the project's data folder, then in a shared
 * corpus named by TONEGATE_CORPUS or beside the source tree.
 */
#include "support/recordings.h"

#include <cstdlib>

namespace tonegate::test {

std::filesystem::path ProjectRecordings() {
  return std::filesystem::path(TONEGATE_SOURCE_DIR) / "tests" / "data" / "recordings";
}

std::filesystem::path Recording(const std::string& name) {
  // Beside the checkout, or where TONEGATE_CORPUS names it (a checkout elsewhere).
  const char* named = std::getenv("TONEGATE_CORPUS");
  const std::filesystem::path shared = named != nullptr ? std::filesystem::path(named)
                                                        : std::filesystem::path(TONEGATE_SOURCE_DIR) / ".." / "shared" / "corpus";
  for (const std::filesystem::path& folder : {ProjectRecordings(), shared}) {
    std::error_code ec;
    // The error_code form makes an unreadable folder count as missing instead of throwing. When
    // neither folder has the file, the empty path is returned.
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
  }
  return {};
}

}  // namespace tonegate::test
