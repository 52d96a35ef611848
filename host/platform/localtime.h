#pragma once
// The user's local time zone: calendar dates and clock times as the user's clock shows them.
// One implementation per system (localtime_posix.cpp here), chosen by CMake. UTC needs no
// system help and is computed in base/timetext.
#include <optional>

#include "base/clock.h"

namespace platform {

struct CalendarTime {
  int year = 1970;
  int month = 1;     // 1 to 12
  int day = 1;       // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;   // 0 Sunday to 6 Saturday
  long utcOffset = 0;  // seconds east of UTC
};

// The local calendar time of the whole second that holds t.
CalendarTime localCalendar(Time t);

// The moment that the local clock shows as the given date and time (weekday and offset are not
// read); nothing when there is none. A time skipped by a change to summer time is read as the
// system does.
std::optional<Time> fromLocalCalendar(const CalendarTime& local);

}  // namespace platform
