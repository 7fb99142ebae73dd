#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonegate {

// Removes leading and trailing blanks and control characters (everything up to 0x20).
std::string Trim(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// A whole decimal integer with an optional sign, or a hexadecimal one written 0x..;
// nothing else around it. Values beyond 64 bits do not parse.
std::optional<std::int64_t> ParseInteger(std::string_view text);

}  // namespace tonegate
