/*
 * Checks the text helpers Trim, ToUpperAscii, EqualsIgnoreCase and ParseInteger, and Round from
 * base/round.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/round.h"

namespace tonegate {
namespace {

TEST(TextTest, TrimUpperAndCompare) {
  EXPECT_EQ(Trim("  ab c\t\r\n"), "ab c");
  EXPECT_EQ(Trim(" \t "), "");
  // Only ASCII letters change; the octet 0xE4 stays as it is.
  EXPECT_EQ(ToUpperAscii("n0call-7\xe4"), "N0CALL-7\xe4");
  EXPECT_TRUE(EqualsIgnoreCase("AX25_A", "ax25_a"));
  EXPECT_FALSE(EqualsIgnoreCase("AX25_A", "ax25_b"));
}

TEST(TextTest, ParseInteger) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The whole text must be a number: blanks, a decimal point or a second sign reject it. A sign
  // may precede a 0x prefix, and values beyond the int64 range give no value.
  const Case cases[] = {
      {"0", 0},          {"-17", -17},  {"+5", 5},       {"0x1F", 31},
      {"65536", 65536},  {"", {}},      {" 5", {}},      {"5 ", {}},
      {"1.5", {}},       {"abc", {}},   {"--1", {}},     {"-0x10", -16},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(TextTest, RoundHalfToEven) {
  // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2; 2.51 is not a half and goes
  // up.
  EXPECT_EQ(Round(5512.5), 5512);
  EXPECT_EQ(Round(4952.5), 4952);
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(3.5), 4);
  EXPECT_EQ(Round(-2.5), -2);
  EXPECT_EQ(Round(2.51), 3);
}

}  // namespace
}  // namespace tonegate
