/*
 * Converts the Clock's Unix milliseconds into calendar fields and into day-count date-time values,
 * and formats those fields as text. Local time is made by adding the UTC offset.
 */
#include "base/clock.h"

#include <cmath>
#include <cstdio>

namespace tonegate {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25'569;

// Proleptic Gregorian date of a day count relative to 1970-01-01.
void DateFromUnixDays(std::int64_t z, int& year, int& month, int& day) {
  // Days are counted in 400-year eras of years starting in March, so the leap day ends a year and
  // months 1 and 2 belong to the next calendar year.
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

CivilTime CivilFromMillis(std::int64_t millis) {
  std::int64_t days = millis / kMillisPerDay;
  std::int64_t rest = millis % kMillisPerDay;
  // Division truncates toward zero, so times before 1970 move back one day: -1 ms gives day -1 and
  // 86 399 999 ms, that is 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += kMillisPerDay;
    --days;
  }
  CivilTime t;
  DateFromUnixDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::int64_t LocalMillis(const Clock& clock) {
  return clock.UnixMillis() + std::int64_t{clock.UtcOffsetSeconds()} * 1000;
}

}  // namespace

CivilTime LocalCivilTime(const Clock& clock) { return CivilFromMillis(LocalMillis(clock)); }

CivilTime UtcCivilTime(const Clock& clock) { return CivilFromMillis(clock.UnixMillis()); }

double LocalDateTime(const Clock& clock) {
  return static_cast<double>(kUnixEpochDay) + static_cast<double>(LocalMillis(clock)) / kMillisPerDay;
}

CivilTime CivilFromDateTime(double days) {
  // Rounded to the millisecond: 25 569.5 days gives 43 200 000 ms after 1970-01-01, that is 12:00
  // of that day.
  const auto millis = static_cast<std::int64_t>(std::llround(days * kMillisPerDay));
  return CivilFromMillis(millis - kUnixEpochDay * kMillisPerDay);
}

std::string TimeText(const CivilTime& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

std::string DateTimeText(const CivilTime& time) {
  char text[32];
  // The year shows only its last two digits.
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", time.day, time.month, time.year % 100,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace tonegate
