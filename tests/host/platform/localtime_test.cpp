// Local time through the platform layer, in a zone with summer time.
#include "platform/localtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/log.h"
#include "base/timetext.h"

namespace {

// Sets TZ to a zone with summer time for each test and restores the caller's TZ afterwards. had_
// tells an unset TZ from an empty one, so TearDown can unset it again.
class Zurich : public ::testing::Test {
 protected:
  // tzset follows every setenv so the C library rereads TZ before the next conversion.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    old_ = tz ? tz : "";
    had_ = tz != nullptr;
    ::setenv("TZ", "Europe/Zurich", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) ::setenv("TZ", old_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  // Reads a UTC text as a Time. value() throws when the text does not parse, which fails the test.
  static Time at(const char* rfc3339) { return parseRfc3339(rfc3339).value(); }

 private:
  std::string old_;
  bool had_ = false;
};

// In this zone, local time jumps from 02:00 to 03:00 at 01:00 UTC on that Sunday. One second
// before, the clock reads 01:59:59 at offset 3600; at the switch it reads 03:00 at 7200. Weekday 0
// is Sunday.
TEST_F(Zurich, CalendarTimeFollowsTheSwitchToSummerTime) {
  platform::CalendarTime before = platform::localCalendar(at("2026-03-29T00:59:59Z"));
  EXPECT_EQ(std::make_tuple(before.year, before.month, before.day, before.hour, before.minute, before.second,
                            before.weekday, before.utcOffset),
            std::make_tuple(2026, 3, 29, 1, 59, 59, 0, 3600L));
  platform::CalendarTime after = platform::localCalendar(at("2026-03-29T01:00:00Z"));
  EXPECT_EQ(std::make_tuple(after.hour, after.minute, after.utcOffset), std::make_tuple(3, 0, 7200L));
}

// A UTC time late on 31 December falls in the next year locally at +01:00. parseLocalStamp reads
// its stamp as local time, so the July stamp at noon is 10:00 UTC under the two-hour summer
// offset.
TEST_F(Zurich, LocalTextsAndTheirInverse) {
  Time t = at("2026-12-31T23:04:05.25Z");
  EXPECT_EQ(rfc3339Local(t, true), "2027-01-01T00:04:05.25+01:00");
  EXPECT_EQ(rfc3339Local(t, false), "2027-01-01T00:04:05+01:00");
  EXPECT_EQ(localDate(t), "2027-01-01");
  EXPECT_EQ(localStamp(t), "20270101-000405");
  EXPECT_EQ(logStamp(t), "2027/01/01 00:04:05 ");
  EXPECT_EQ(parseLocalStamp("20270101-000405"), at("2026-12-31T23:04:05Z"));
  EXPECT_EQ(parseLocalStamp("20260701-120000"), at("2026-07-01T10:00:00Z"));
  // The UTC form drops the fraction that the local form with true keeps.
  EXPECT_EQ(rfc3339Utc(t), "2026-12-31T23:04:05Z");
}

}  // namespace
