#pragma once

#include <time.h>

#include <chrono>

#include "base/clock.h"

namespace tonegate {

// The wall clock and the local time zone of the system.
class SystemClock final : public Clock {
 public:
  std::int64_t UnixMillis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int32_t UtcOffsetSeconds() const override {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int32_t>(local.tm_gmtoff);
  }
};

}  // namespace tonegate
