// The local time zone on Linux and other POSIX systems (the TZ variable, /etc/localtime).
#include <ctime>

#include "platform/localtime.h"

namespace platform {

CalendarTime localCalendar(Time t) {
  std::time_t s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  ::localtime_r(&s, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_gmtoff};
}

std::optional<Time> fromLocalCalendar(const CalendarTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  std::time_t s = std::mktime(&tm);
  if (s == -1) return std::nullopt;
  return timeFromSeconds(s);
}

}  // namespace platform
