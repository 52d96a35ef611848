#include "base/timetext.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm localParts(Time t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

// Whole seconds since the epoch, rounded down also before 1970.
std::time_t floorSeconds(Time t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

std::string offsetText(long gmtoff) {
  if (gmtoff == 0) return "Z";
  char buf[24];
  long a = gmtoff < 0 ? -gmtoff : gmtoff;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", gmtoff < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

bool digits(const std::string& s, size_t pos, size_t n, int& out) {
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
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool validParts(int y, int mo, int d, int h, int mi, int s) {
  return mo >= 1 && mo <= 12 && d >= 1 && d <= daysIn(y, mo) && h < 24 && mi < 60 && s < 60;
}

std::tm calendarTime(int y, int mo, int d, int h, int mi, int sec) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  return tm;
}

}  // namespace

std::string rfc3339Local(Time t, bool fraction) {
  std::time_t s = floorSeconds(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (fraction) {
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
  return out + offsetText(tm.tm_gmtoff);
}

std::string rfc3339Utc(Time t) {
  std::time_t s = floorSeconds(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<Time> parseRfc3339(const std::string& s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec) || !validParts(y, mo, d, h, mi, sec))
    return std::nullopt;
  size_t p = 19;
  long long nanos = 0;
  if (s[p] == '.') {
    size_t start = ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      if (p - start < 9) nanos = nanos * 10 + (s[p] - '0');
      ++p;
    }
    if (p == start) return std::nullopt;
    for (size_t k = p - start; k < 9; ++k) nanos *= 10;
  }
  long offset = 0;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z') && p + 1 == s.size()) {
  } else if (p + 6 == s.size() && (s[p] == '+' || s[p] == '-') && s[p + 3] == ':') {
    int oh, om;
    if (!digits(s, p + 1, 2, oh) || !digits(s, p + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (s[p] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::tm tm = calendarTime(y, mo, d, h, mi, sec);
  std::time_t utc = timegm(&tm) - offset;
  return std::chrono::system_clock::from_time_t(utc) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos));
}

std::string localDate(Time t) {
  std::tm tm = localParts(t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string localStamp(Time t) {
  std::tm tm = localParts(t);
  char buf[20];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::optional<Time> parseLocalStamp(const std::string& s) {
  int y, mo, d, h, mi, sec;
  if (s.size() != 15 || s[8] != '-' || !digits(s, 0, 4, y) || !digits(s, 4, 2, mo) || !digits(s, 6, 2, d) ||
      !digits(s, 9, 2, h) || !digits(s, 11, 2, mi) || !digits(s, 13, 2, sec) || !validParts(y, mo, d, h, mi, sec))
    return std::nullopt;
  std::tm tm = calendarTime(y, mo, d, h, mi, sec);
  tm.tm_isdst = -1;
  std::time_t local = std::mktime(&tm);
  if (local == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(local);
}
