#pragma once
// The host log: quendra.log in the data directory, one line per event, each line starting with
// the local date and time "yyyy/mm/dd hh:mm:ss ". Until openLog succeeds, lines go to standard
// error. Safe to call from any thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"

// Opens file for appending (created with mode 0600). Returns false when it cannot be opened;
// logging then stays on standard error.
bool openLog(const std::filesystem::path& file);

// Writes one line: the time stamp, text and a line feed.
void logLine(std::string_view text);

// "yyyy/mm/dd hh:mm:ss " in local time.
std::string logStamp(Time t);
