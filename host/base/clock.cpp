/*
 * Converts epoch seconds into a range-checked Time and builds the Timing from QUENDRA_TEST_TIMING,
 * a comma-separated list of name=value items whose values replace the defaults.
 */
#include "base/clock.h"

#include <cstdlib>
#include <string_view>

#include "base/number.h"
#include "base/text.h"

std::optional<Time> timeFromSeconds(long long secs) {
  using std::chrono::seconds;
  // The bounds keep one whole second inside Time's range at each end, so the Time built from secs
  // cannot overflow.
  constexpr long long kLast = std::chrono::floor<seconds>(Time::max()).time_since_epoch().count() - 1;
  constexpr long long kFirst = std::chrono::ceil<seconds>(Time::min()).time_since_epoch().count() + 1;
  if (secs < kFirst || secs > kLast) return std::nullopt;
  return Time(seconds(secs));
}

Timing timingFromEnvironment() {
  Timing t;
  const char* given = std::getenv("QUENDRA_TEST_TIMING");
  for (std::string_view item : splitOn(given ? given : "", ',')) {
    auto eq = item.find('=');
    // Items without '=' are skipped, as are values parseInteger rejects and negative ones:
    // "idleLimit=-5" leaves the default.
    if (eq == std::string_view::npos) continue;
    std::string_view name = item.substr(0, eq), value = item.substr(eq + 1);
    auto parsed = parseInteger<long>(value);
    if (!parsed || *parsed < 0) continue;
    long n = *parsed;
    // Later items win: "idleLimit=100,idleLimit=200" sets 200 ms.
    if (name == "watchdogTick") t.watchdogTick = Millis(n);
    else if (name == "idleLimit") t.idleLimit = Millis(n);
    else if (name == "helloDeadline") t.helloDeadline = Millis(n);
    else if (name == "headerRead") t.headerRead = Millis(n);
    else if (name == "transferStall") t.transferStall = Millis(n);
    else if (name == "firstWindowDelay") t.firstWindowDelay = Millis(n);
    else if (name == "rebindPause") t.rebindPause = Millis(n);
    else if (name == "rebindAttempts") t.rebindAttempts = static_cast<int>(n);
  }
  return t;
}
