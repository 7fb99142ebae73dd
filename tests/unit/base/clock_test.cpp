/*
 * Checks the conversions from a clock's milliseconds to civil times in UTC and in local time, and
 * to and from date-time values counted in days with the time of day as the fraction.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include "support/fixed_clock.h"

namespace tonegate {
namespace {

TEST(ClockTest, CivilTimesAndDateTimeValues) {
  // 2026-12-16 23:30:05.250 UTC, local time one hour ahead (next day).
  const FixedClock clock(1'797'463'805'250, 3600);
  const CivilTime utc = UtcCivilTime(clock);
  EXPECT_EQ(utc.year, 2026);
  EXPECT_EQ(utc.month, 12);
  EXPECT_EQ(utc.day, 16);
  EXPECT_EQ(TimeText(utc), "23:30:05");
  EXPECT_EQ(utc.millisecond, 250);

  const CivilTime local = LocalCivilTime(clock);
  EXPECT_EQ(DateTimeText(local), "17-12-26 00:30:05");

  // The local date-time value converts back to the same civil time; the origin is day 0, and 2.75
  // shows the fraction .75 as 18:00.
  const double days = LocalDateTime(clock);
  EXPECT_EQ(DateTimeText(CivilFromDateTime(days)), "17-12-26 00:30:05");
  EXPECT_EQ(DateTimeText(CivilFromDateTime(0.0)), "30-12-99 00:00:00");
  EXPECT_EQ(DateTimeText(CivilFromDateTime(2.75)), "01-01-00 18:00:00");
}

TEST(ClockTest, DatesBeforeTheEpochAndLeapDays) {
  // 1960-02-29 12:00:00 UTC
  const FixedClock clock(-310'478'400'000, 0);
  // Negative milliseconds must still give the right leap day and time of day.
  EXPECT_EQ(DateTimeText(UtcCivilTime(clock)), "29-02-60 12:00:00");
}

}  // namespace
}  // namespace tonegate
