#pragma once
// Backups the host keeps without being asked: the daily copy of a company document inside the
// company folder (backups/daten_<yyyy-mm-dd>.json, the newest 60 kept), and the external backup
// into the folder of the setting backupDir (QUENDRA-Backup/<id>/ with the document of each day,
// info.json and every receipt file, nothing ever removed there).
#include <filesystem>
#include <string>

#include "app/context.h"
#include "base/result.h"

// Before the first save of the day, keeps the document at path (when there is one) in the
// folder's backups/ and keeps the newest 60 copies. The copy is a second name of the document's
// file (a copy where the file system has no second names): the caller replaces path by a rename
// only, never in place. The caller's save goes on whatever this returns. Requires storeMu held.
Status dailyBackup(const Context& ctx, const std::filesystem::path& path);

// Copies company id into dir/QUENDRA-Backup/<id>/: today's document, info.json and the receipt
// files the copy lacks. dir must exist; below it only real folders are used (a link planted
// there is refused) and every file goes through a temporary file and a rename, so nothing is
// written outside dir and no copy is ever partial. A file that cannot be copied does not stop
// the others; the first failure is returned. Takes backupMu, and storeMu while the sources open.
Status backupInto(Context& ctx, const std::filesystem::path& dir, const std::string& id);

// backupInto the folder of the setting backupDir; nothing while it is empty.
Status externalBackup(Context& ctx, const std::string& id);

// externalBackup in a thread of its own, after a save; a failure goes to the log.
void startExternalBackup(Context& ctx, const std::string& id);

