#include "app/journal.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tonegate {

bool WritesToJournal(std::FILE* stream) {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (named == nullptr || ::fstat(fileno(stream), &status) != 0) return false;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) == named;
}

std::string OutputLines(std::string_view text, int priority, bool journal) {
  const std::string prefix = journal ? "<" + std::to_string(priority) + ">" : "";
  std::string lines;
  lines.reserve(text.size() + prefix.size() + 1);
  bool lineStart = true;
  for (const char c : text) {
    if (c == '\r') continue;
    if (lineStart) lines += prefix;
    lines += c;
    lineStart = c == '\n';
  }
  if (lineStart) lines += prefix;
  lines += '\n';
  return lines;
}

}  // namespace tonegate
