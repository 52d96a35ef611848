/*
 * Writes and reads the host's time stamps. The local forms take their calendar fields from
 * platform::localCalendar, while the UTC form computes them with std::chrono, and snprintf turns
 * the fields into fixed-width text. Both parsers check fixed character positions with digits and
 * reject impossible dates with valid before building a Time. The RFC 3339 parser goes through
 * utcSeconds minus the offset plus the fraction. The local stamp parser goes through
 * platform::fromLocalCalendar.
 */
#include "base/timetext.h"

#include <cstdio>

#include "platform/localtime.h"

namespace {

using platform::CalendarTime;
using std::chrono::days;
using std::chrono::floor;
using std::chrono::seconds;

// The UTC calendar time of the whole second that holds t.
CalendarTime utcCalendar(Time t) {
  // floor rounds toward the past, so a time before 1970 still lands in the second and the day that
  // contain it.
  auto secs = floor<seconds>(t);
  auto day = floor<days>(secs);
  std::chrono::year_month_day ymd{day};
  // Splits the seconds within the day into clock fields: 45296 s gives 12:34:56.
  std::chrono::hh_mm_ss clock{secs - day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
          static_cast<int>(std::chrono::weekday{day}.c_encoding()), 0};
}

// Seconds since 1970 of the UTC calendar time c (a valid date of years 0 to 9999).
long long utcSeconds(const CalendarTime& c) {
  std::chrono::year_month_day ymd{std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
                                  std::chrono::day(static_cast<unsigned>(c.day))};
  // Counts days since 1970-01-01 on chrono's civil calendar: the day after the epoch gives 1, and
  // therefore 86400 plus the clock part.
  long long day = std::chrono::sys_days(ymd).time_since_epoch().count();
  return day * 86400 + c.hour * 3600LL + c.minute * 60LL + c.second;
}

// "yyyy-mm-ddThh:mm:ss"
std::string dateTimeText(const CalendarTime& c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::string offsetText(long gmtoff) {
  if (gmtoff == 0) return "Z";
  char buf[24];
  long a = gmtoff < 0 ? -gmtoff : gmtoff;
  // The offset is in seconds east of UTC: 3600 gives "+01:00" and -19800 gives "-05:30".
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", gmtoff < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

bool digits(const std::string& s, size_t pos, size_t n, int& out) {
  // Returns false instead of reading past the end, so callers may test positions before they check
  // the length.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Uses the Gregorian rule, so 1900 is not a leap year and 2000 is.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool valid(const CalendarTime& c) {
  // Second 60 is refused, so there are no leap seconds. No lower bounds are needed because digits
  // only yields non-negative numbers.
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= daysIn(c.year, c.month) && c.hour < 24 &&
         c.minute < 60 && c.second < 60;
}

}  // namespace

std::string rfc3339Local(Time t, bool fraction) {
  CalendarTime c = platform::localCalendar(t);
  std::string out = dateTimeText(c);
  if (fraction) {
    // % keeps the dividend's sign, so a time before 1970 gives a negative remainder, which the
    // next line shifts into 0..999999999.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() % 1'000'000'000;
    if (ns < 0) ns += 1'000'000'000;
    if (ns != 0) {
      char frac[16];
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
      std::string f = frac;
      while (f.back() == '0') f.pop_back();
      out += f;
    }
  }
  return out + offsetText(c.utcOffset);
}

std::string rfc3339Utc(Time t) { return dateTimeText(utcCalendar(t)) + "Z"; }

std::optional<Time> parseRfc3339(const std::string& s) {
  CalendarTime c;
  // digits fails on a text shorter than 4 characters before the size check runs. After s.size() <
  // 20 passes, index 19 exists, so s[p] below is in range.
  if (!digits(s, 0, 4, c.year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, c.month) || s[7] != '-' ||
      !digits(s, 8, 2, c.day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, c.hour) || s[13] != ':' ||
      !digits(s, 14, 2, c.minute) || s[16] != ':' || !digits(s, 17, 2, c.second) || !valid(c))
    return std::nullopt;
  size_t p = 19;
  long long nanos = 0;
  if (s[p] == '.') {
    size_t start = ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // Only the first nine fraction digits count; later ones are consumed and dropped, so the
      // value is truncated rather than rounded.
      if (p - start < 9) nanos = nanos * 10 + (s[p] - '0');
      ++p;
    }
    if (p == start) return std::nullopt;
    // Scales a short fraction up: ".25" reads as 25 and becomes 250000000 ns.
    for (size_t k = p - start; k < 9; ++k) nanos *= 10;
  }
  long offset = 0;
  // "Z" or "z" must be the last character; this empty branch keeps the offset at 0.
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z') && p + 1 == s.size()) {
  } else if (p + 6 == s.size() && (s[p] == '+' || s[p] == '-') && s[p + 3] == ':') {
    int oh, om;
    if (!digits(s, p + 1, 2, oh) || !digits(s, p + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // The offset is signed seconds: "-05:30" gives -19800, and subtracting it below turns local
    // 12:00 into 17:30 UTC.
    offset = (oh * 3600L + om * 60L) * (s[p] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // An empty result from timeFromSeconds fails the whole parse.
  auto whole = timeFromSeconds(utcSeconds(c) - offset);
  if (!whole) return std::nullopt;
  return *whole + std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(nanos));
}

std::string localDate(Time t) {
  CalendarTime c = platform::localCalendar(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string localStamp(Time t) {
  CalendarTime c = platform::localCalendar(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::optional<Time> parseLocalStamp(const std::string& s) {
  CalendarTime c;
  // The layout is fixed at yyyymmdd-hhmmss: exactly 15 characters with the dash at index 8.
  if (s.size() != 15 || s[8] != '-' || !digits(s, 0, 4, c.year) || !digits(s, 4, 2, c.month) ||
      !digits(s, 6, 2, c.day) || !digits(s, 9, 2, c.hour) || !digits(s, 11, 2, c.minute) ||
      !digits(s, 13, 2, c.second) || !valid(c))
    return std::nullopt;
  // The checked fields are read as local time by the platform layer.
  return platform::fromLocalCalendar(c);
}
