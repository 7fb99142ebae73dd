/*
 * String helpers for parsing the settings file: trimming of blanks and control bytes, ASCII-only
 * case folding and comparison, and strict whole-text integer parsing that refuses any leftover
 * character or any value outside the signed 64-bit range.
 */
#include "base/text.h"

#include <charconv>

namespace tonegate {
namespace {

// The cast makes bytes above 0x7F, such as those of UTF-8 sequences, non-blank, while tab, CR, LF
// and every other control byte count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// A sign is taken before the 0x prefix, so "-0x10" gives -16; the prefix counts only when at least
// one digit follows, so "0x" alone is read as decimal and fails on the 'x'.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Refuses a second sign such as "--5" or "+-0x1", and text that held only a sign or prefix.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    // The magnitude may reach 2^63 for a negative value: "-9223372036854775808" gives INT64_MIN
    // directly, because negating 2^63 as int64 would overflow; one more fails.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace tonegate
