#pragma once

#include <cstdint>
#include <string>

namespace tonegate {

// Wall-clock time enters the core only through this port.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t UnixMillis() const = 0;
  // Local time minus UTC at the current instant, in seconds.
  virtual std::int32_t UtcOffsetSeconds() const = 0;
};

struct CivilTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

CivilTime LocalCivilTime(const Clock& clock);
CivilTime UtcCivilTime(const Clock& clock);

// Date-time values count days (and fractions of a day) since 1899-12-30 00:00,
// the convention of the link statistics; local time.
double LocalDateTime(const Clock& clock);
CivilTime CivilFromDateTime(double days);

// "hh:mm:ss"
std::string TimeText(const CivilTime& time);
// "dd-mm-yy hh:mm:ss"
std::string DateTimeText(const CivilTime& time);

}  // namespace tonegate
