/*
 * Makes per-test directories under the build tree and reads and writes whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tonegate::test {

// The process id keeps concurrent test runs apart, and a directory left over with the same name is
// removed first.
TempDir::TempDir(const std::string& name)
    : path_(std::filesystem::path(TONEGATE_BINARY_DIR) / "test-tmp" /
            (name + "-" + std::to_string(::getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are restored first, so a directory a test made unwritable can still be
  // removed. Errors are swallowed, because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tonegate::test
