/*
 * Holds an INI file as sections of raw lines, with each key and value parsed beside its raw text,
 * so that Text() reproduces every line the program does not change. Load reads the file and hands
 * its text to Parse; the Read functions and Value look keys up through Find; the Write functions
 * edit or insert lines and rebuild their raw text; Save writes Text() to a temporary file and
 * renames it over the target. Section 0 holds the lines before the first header, has no header
 * line and is never matched by name.
 */
#include "config/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace tonegate {
namespace {

// Strips one pair of matching outer quotes, single or double: "'a'" gives a, while "'a\"" and
// inner quotes stay as they are.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Keeps the file line-structured whatever a caller hands in.
std::string SingleLine(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line ending that starts at position: CR LF, LF or a lone CR.
std::string_view LineEndAt(std::string_view text, std::size_t position) {
  // The position must hold CR or LF; a CR that is the last character gives "\r", since substr then
  // returns one character.
  if (text[position] == '\n') return "\n";
  return text.substr(position, 2) == "\r\n" ? "\r\n" : "\r";
}

std::string SystemError(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

bool IniFile::Load(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  // With an error code, exists returns false when existence cannot be checked, and the file is
  // then treated as missing.
  if (!std::filesystem::exists(path, ec)) {
    Parse("");
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Streaming an empty buffer sets the failbit on the output stream, which is why an empty file
  // reaches this branch.
  if (!in || !(text << in.rdbuf())) {
    // An empty file reads nothing but is not an error.
    if (in && std::filesystem::file_size(path, ec) == 0) {
      Parse("");
      return true;
    }
    // The image is reset to empty, so reads after a failed load return their defaults.
    error = SystemError("Cannot read settings file", path);
    Parse("");
    return false;
  }
  Parse(text.str());
  return true;
}

void IniFile::Parse(std::string_view text) {
  // Discards any earlier image: one unnamed leading section.
  sections_.assign(1, Section{});
  byteOrderMark_ = text.starts_with(kByteOrderMark);
  if (byteOrderMark_) text.remove_prefix(kByteOrderMark.size());
  // The first line ending decides how the file is written back.
  const std::size_t firstEnd = text.find_first_of("\r\n");
  // A file without any line break is written back with LF.
  lineEnd_ = firstEnd == std::string_view::npos ? "\n" : std::string(LineEndAt(text, firstEnd));
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string raw(text.substr(0, end));
    // A CR LF pair counts as one ending, so "a\r\nb" gives two lines, while "a\n\nb" keeps the
    // empty line between them.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + LineEndAt(text, end).size());

    const std::string trimmed = Trim(raw);
    // Any trimmed line starting with '[' and holding a ']' is a header; the name is the trimmed
    // text before the first ']', so "[ Init ] ; main" is named Init, and the whole line stays as
    // Header.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
      sections_.push_back(Section{Trim(trimmed.substr(1, trimmed.find(']') - 1)), raw, {}});
      continue;
    }
    Line line{{}, {}, raw};
    const std::size_t equals = trimmed.find('=');
    // Lines starting with ';' or '#', and lines without '=', keep an empty Key and never match.
    // The key ends at the first '=', so "a=b=c" gives key a and value b=c.
    if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#' && equals != std::string::npos) {
      line.Key = Trim(trimmed.substr(0, equals));
      line.Value = Unquote(Trim(trimmed.substr(equals + 1)));
    }
    sections_.back().Lines.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  // Each line gets a line ending, so the text always ends with one even when the loaded file did
  // not.
  std::string text(byteOrderMark_ ? kByteOrderMark : "");
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) text += sections_[i].Header + lineEnd_;
    for (const Line& line : sections_[i].Lines) text += line.Raw + lineEnd_;
  }
  return text;
}

bool IniFile::Save(const std::filesystem::path& path, std::string& error) const {
  std::error_code ec;
  // Replace the file a symbolic link points to, not the link.
  const std::filesystem::path target =
      std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec) : path;
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";

  // The temporary file sits in the target's folder so that the rename stays on one file system;
  // mkstemp replaces the XXXXXX and creates the file private to the owner.
  std::string temp = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = SystemError("Cannot save settings to", target);
    return false;
  }
  struct stat old {};
  // The replacement takes the old file's permission bits, or 0644 for a new file, applied with
  // fchmod below.
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : mode_t{0644};

  const std::string text = Text();
  std::size_t written = 0;
  bool ok = true;
  // Partial writes continue from where they stopped and EINTR retries; a return of zero ends the
  // loop as a failure.
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename makes the new name point to it.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (!ok) error = SystemError("Cannot save settings to", target);
  // A failing close is reported only when nothing failed before, so the first reason is the one
  // kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = SystemError("Cannot save settings to", target);
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = SystemError("Cannot save settings to", target);
  }
  // On any failure the temporary file is removed and the target is never renamed over.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const {
  // Starts at 1, so keys before the first header are never found.
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (!EqualsIgnoreCase(sections_[i].Name, section)) continue;
    for (const Line& line : sections_[i].Lines) {
      if (!line.Key.empty() && EqualsIgnoreCase(line.Key, key)) return &line;
    }
    return nullptr;  // the first section of a name is the one that counts
  }
  return nullptr;
}

// Each repeated name is listed once, in the order and spelling of its second appearance: [A], [a],
// [A] gives "a".
std::vector<std::string> IniFile::RepeatedSections() const {
  std::vector<std::string> repeated;
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    const auto same = [&](const auto& other) { return EqualsIgnoreCase(other.Name, sections_[i].Name); };
    const bool earlier = std::any_of(sections_.begin() + 1, sections_.begin() + static_cast<std::ptrdiff_t>(i), same);
    const bool listed = std::any_of(repeated.begin(), repeated.end(), [&](const std::string& name) {
      return EqualsIgnoreCase(name, sections_[i].Name);
    });
    if (earlier && !listed) repeated.push_back(sections_[i].Name);
  }
  return repeated;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  const Line* line = Find(section, key);
  if (line == nullptr) return std::nullopt;
  return line->Value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const Line* line = Find(section, key);
  return line != nullptr ? line->Value : std::string(fallback);
}

std::optional<std::int64_t> IniFile::ReadInteger(std::string_view section, std::string_view key) const {
  const Line* line = Find(section, key);
  if (line == nullptr) return std::nullopt;
  return ParseInteger(line->Value);
}

std::optional<float> IniFile::ReadFloat(std::string_view section, std::string_view key) const {
  const Line* line = Find(section, key);
  if (line == nullptr) return std::nullopt;
  std::string text = line->Value;
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  // from_chars refuses a leading '+', so it is dropped: "+1,5" reads 1.5.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "nan" and "inf", hence the finiteness check; empty text is refused as well.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string clean = SingleLine(value);
  const std::string raw = std::string(key) + "=" + clean;
  Section* target = nullptr;
  for (std::size_t i = 1; i < sections_.size() && target == nullptr; ++i) {
    if (EqualsIgnoreCase(sections_[i].Name, section)) target = &sections_[i];
  }
  if (target == nullptr) {
    // A new section goes at the end, after one blank line unless the image is empty or already
    // ends in a blank line.
    if (sections_.size() > 1 || !sections_[0].Lines.empty()) {
      std::vector<Line>& previous = sections_.back().Lines;
      if (previous.empty() || !Trim(previous.back().Raw).empty()) previous.push_back(Line{{}, {}, ""});
    }
    sections_.push_back(Section{std::string(section), "[" + std::string(section) + "]", {}});
    target = &sections_.back();
  }
  for (Line& line : target->Lines) {
    if (!line.Key.empty() && EqualsIgnoreCase(line.Key, key)) {
      line.Value = clean;
      // The line is rebuilt with the file's own spelling of the key, so its spacing and any
      // trailing comment are lost: "a = 1 ; note" becomes "a=2".
      line.Raw = line.Key + "=" + clean;
      return;
    }
  }
  // New keys go after the section's last entry, before the blank lines that separate sections.
  auto position = target->Lines.end();
  while (position != target->Lines.begin() && Trim(std::prev(position)->Raw).empty()) --position;
  // With lines "x=1" and "", the new key goes between them.
  target->Lines.insert(position, Line{std::string(key), clean, raw});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, float value) {
  char text[64];
  // Fixed notation without a precision gives the shortest digits that read back the same; the
  // largest float needs 39 digits, which fit in 64 bytes.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  WriteString(section, key, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

}  // namespace tonegate
