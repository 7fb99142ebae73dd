#pragma once

#include <cmath>
#include <cstdint>

namespace tonegate {

// Nearest integer, ties to the even neighbour: Round(5512.5) == 5512.
// llrint follows the default IEEE rounding mode, which is exactly that rule.
inline std::int64_t Round(double value) { return std::llrint(value); }

}  // namespace tonegate
