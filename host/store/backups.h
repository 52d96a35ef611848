#pragma once
// Backups the host keeps without being asked: the daily copy of a company document inside the
// company folder (backups/daten_<yyyy-mm-dd>.json, the newest 60 kept).
#include <filesystem>
#include <string>

#include "app/context.h"

// Copies source to target through target + ".tmp" and a rename, flushed to disk, so that target
// is never partial. Returns false (and leaves no temporary file) when anything fails.
bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Before the first save of the day, copies the document at path (when there is one) into the
// folder's backups/ and keeps the newest 60 copies. Never fails the save. Requires storeMu held.
void dailyBackup(const Context& ctx, const std::filesystem::path& path);
