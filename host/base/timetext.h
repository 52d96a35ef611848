#pragma once
// Time stamps as the host writes and reads them: RFC 3339 text, local dates for file names.
#include <optional>
#include <string>

#include "base/clock.h"

// The zero time as written in host JSON when a time is unknown.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// Local time with the zone offset ("Z" when it is zero); with fraction: nanoseconds, trailing
// zeros dropped.
std::string rfc3339Local(Time t, bool fraction);
// UTC without fractional seconds, ending in Z.
std::string rfc3339Utc(Time t);
// RFC 3339 with an optional fraction and "Z" or an offset; nothing when it does not read.
std::optional<Time> parseRfc3339(const std::string& text);

// Local date yyyy-mm-dd and local stamp yyyymmdd-hhmmss.
std::string localDate(Time t);
std::string localStamp(Time t);
// The inverse of localStamp; nothing when the text is no real date and time.
std::optional<Time> parseLocalStamp(const std::string& text);
