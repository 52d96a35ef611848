#pragma once
// The host log quendra.log in the data directory: one line per event, prefixed with the local
// date and time (yyyy/mm/dd hh:mm:ss), no levels.
#include <string>

#include "context.h"

void logEvent(const Context& ctx, const std::string& text);
