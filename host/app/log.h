#pragma once
// The host log: quendra.log in the data directory, one line per event, each line starting with
// the local date and time "yyyy/mm/dd hh:mm:ss ". Until openLog succeeds, lines go to standard
// error. Safe to call from any thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

// Opens file for appending (created with mode 0600); logging stays on standard error when it
// fails. Call once at start, before other threads log.
Status openLog(const std::filesystem::path& file);

// Writes one line: the time stamp, text and a line feed.
void logLine(std::string_view text);

// Logs a failure nobody is answered about: what was being done and the failure's cause.
void logFailure(std::string_view what, const Error& error);

// "yyyy/mm/dd hh:mm:ss " in local time.
std::string logStamp(Time t);
