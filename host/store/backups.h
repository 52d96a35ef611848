#pragma once
// Backups the host keeps without being asked: the daily copy of a company document inside the
// company folder (backups/daten_<yyyy-mm-dd>.json, the newest 60 kept).
#include <filesystem>

#include "app/context.h"
#include "base/result.h"

// Before the first save of the day, keeps the document at path (when there is one) in the
// folder's backups/ and keeps the newest 60 copies. The copy is a second name of the document's
// file (a copy where the file system has no second names): the caller replaces path by a rename
// only, never in place. The caller's save goes on whatever this returns. Requires storeMu held.
Status dailyBackup(const Context& ctx, const std::filesystem::path& path);
