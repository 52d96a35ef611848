#pragma once
// Backups the host keeps without being asked: the daily copy of a company document inside the
// company folder (backups/daten_<yyyy-mm-dd>.json, the newest 60 kept).
#include <filesystem>

#include "app/context.h"
#include "base/result.h"

// Before the first save of the day, copies the document at path (when there is one) into the
// folder's backups/ through the atomic copy, and keeps the newest 60 copies. The caller's save
// goes on whatever this returns. Requires storeMu held.
Status dailyBackup(const Context& ctx, const std::filesystem::path& path);
