#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonegate {

// An INI file image: sections and keys are matched without regard to case, and everything
// the program does not know (sections, keys, comments) survives a load and save unchanged.
// Lines may end in LF, CR LF or CR alone; the text is written back with the file's own line
// ending, and a UTF-8 byte-order mark at its start is kept but never taken for text.
class IniFile {
 public:
  // A missing file gives an empty image. False, with the reason, only when the file exists
  // but cannot be read.
  bool Load(const std::filesystem::path& path, std::string& error);
  void Parse(std::string_view text);
  std::string Text() const;
  // Writes a temporary file beside the target and renames it over the target, so an existing
  // file is either replaced whole or left exactly as it was.
  bool Save(const std::filesystem::path& path, std::string& error) const;

  // Names of the sections that appear more than once (the first appearance is the one read).
  std::vector<std::string> RepeatedSections() const;

  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // The value as a whole integer, or nothing when missing or not an integer.
  std::optional<std::int64_t> ReadInteger(std::string_view section, std::string_view key) const;
  // Plain decimal notation; a decimal comma is accepted too, whatever the locale. Values that
  // are not finite (nan, inf) count as unreadable.
  std::optional<float> ReadFloat(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Shortest plain decimal form that reads back to the same float ("1700", "0.1").
  void WriteFloat(std::string_view section, std::string_view key, float value);

 private:
  struct Line {
    std::string Key;  // empty: a comment, blank or unparsable line kept as it stands
    std::string Value;
    std::string Raw;
  };
  struct Section {
    std::string Name;
    std::string Header;  // the header line as it stands, comment included
    std::vector<Line> Lines;
  };

  const Line* Find(std::string_view section, std::string_view key) const;

  // sections_[0] holds whatever precedes the first section header.
  std::vector<Section> sections_{Section{}};
  std::string lineEnd_ = "\n";
  bool byteOrderMark_ = false;
};

}  // namespace tonegate
