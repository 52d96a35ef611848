#pragma once
// One place for time: the clock and every interval the host waits on.
// Tests replace the clock or shorten the intervals; the shipped values are the defaults below.
#include <chrono>
#include <optional>

using Time = std::chrono::system_clock::time_point;
using Elapsed = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, for time stamps.
  virtual Time now() const { return std::chrono::system_clock::now(); }
  // For measuring how long something took: unaffected by changes of the wall clock and by
  // suspending the machine (a window that slept with the machine must find its host again).
  virtual Elapsed elapsed() const { return std::chrono::steady_clock::now(); }
};

// The moment secs seconds after 1970-01-01T00:00:00Z, or nothing when Time cannot hold it with
// a second to spare (its range is about the years 1678 to 2262): a date outside it is malformed.
std::optional<Time> timeFromSeconds(long long secs);

struct Timing {
  Millis watchdogTick{20'000};
  Millis idleLimit{180'000};
  Millis helloDeadline{3'000};
  Millis headerRead{10'000};
  // Once a request's header is in, its body and its answer may pause at most this long.
  Millis transferStall{10'000};
  Millis firstWindowDelay{300};
  Millis rebindPause{250};
  int rebindAttempts{40};
};

// The shipped Timing, unless the test-only variable QUENDRA_TEST_TIMING shortens some of it:
// "watchdogTick=200,idleLimit=1500" (milliseconds; rebindAttempts is a count). The HTTP tests
// use it to drive the real process without waiting minutes; unknown names are ignored.
Timing timingFromEnvironment();
