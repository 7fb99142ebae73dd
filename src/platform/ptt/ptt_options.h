#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonegate {

// The pieces of text between separators; "" gives one empty piece.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// A whole decimal number from first to last, nothing around it.
std::optional<unsigned> FieldNumber(std::string_view text, unsigned first, unsigned last);

// A line or pin list "N[,N]" of one or two numbers from first to last; '-' before a number marks
// it inverted when allowInverted. Empty when the text is not such a list.
struct LineChoice {
  unsigned Number = 0;
  bool Inverted = false;
};
std::vector<LineChoice> ParseLineList(std::string_view text, unsigned first, unsigned last, bool allowInverted);

}  // namespace tonegate
