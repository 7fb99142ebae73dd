#pragma once

#include <cstdint>

#include "base/clock.h"

namespace tonegate {

// A clock standing still; tests may move it. By default 2026-03-01 14:05:09 UTC, with local time
// one hour ahead.
class FixedClock final : public Clock {
 public:
  FixedClock() = default;
  FixedClock(std::int64_t millis, std::int32_t offset) : Millis(millis), Offset(offset) {}
  std::int64_t UnixMillis() const override { return Millis; }
  std::int32_t UtcOffsetSeconds() const override { return Offset; }

  std::int64_t Millis = 1772373909000;
  std::int32_t Offset = 3600;
};

}  // namespace tonegate
