/*
 * Turns option text into numbers. SplitFields cuts the text at a separator, FieldNumber accepts
 * one bounded decimal field, and ParseLineList combines the two to read one or two line choices.
 */
#include "platform/ptt/ptt_options.h"

#include <charconv>

namespace tonegate {

std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // Every separator ends a field, so "a,,b" gives three fields and a trailing comma gives a last
    // empty field.
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::optional<unsigned> FieldNumber(std::string_view text, unsigned first, unsigned last) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign, space or prefix, and stop != end rejects trailing text such as "3x".
  if (text.empty() || error != std::errc() || stop != end || value < first || value > last) return std::nullopt;
  return value;
}

std::vector<LineChoice> ParseLineList(std::string_view text, unsigned first, unsigned last, bool allowInverted) {
  std::vector<LineChoice> lines;
  const std::vector<std::string> fields = SplitFields(text, ',');
  if (fields.size() > 2) return {};
  for (std::string_view field : fields) {
    LineChoice line;
    // Without allowInverted, a leading '-' reaches FieldNumber and fails there. For example,
    // "3,-4" from 1 to 8 gives 3 plain and 4 inverted, while "-" alone or "" fails as an empty
    // number.
    if (allowInverted && field.starts_with('-')) {
      line.Inverted = true;
      field.remove_prefix(1);
    }
    const std::optional<unsigned> number = FieldNumber(field, first, last);
    if (!number) return {};
    line.Number = *number;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tonegate
