/*
 * Decides whether a descriptor leads to the systemd journal and turns text into output lines that
 * carry a "<N>" priority prefix only there.
 */
#include "app/journal.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tonegate {

bool WritesToJournal(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (named == nullptr || ::fstat(fd, &status) != 0) return false;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) == named;
}

std::string OutputLines(std::string_view text, int priority, bool journal) {
  const std::string prefix = journal ? "<" + std::to_string(priority) + ">" : "";
  std::string lines;
  lines.reserve(text.size() + prefix.size());
  lines += prefix;
  for (const char c : text) {
    // Only LF separates lines, so a CR LF pair leaves a single LF and a prefix after it.
    if (c == '\r') continue;
    lines += c;
    if (c == '\n') lines += prefix;
  }
  return lines;
}

}  // namespace tonegate
