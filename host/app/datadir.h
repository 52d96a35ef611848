#pragma once
// The data directory, the migration of the old single-company layout, info.json and the
// host settings einstellungen.json.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "base/json.h"
#include "base/result.h"

struct FolderSet {
  std::string belege;
  std::string bank;
  std::string exportDir;  // JSON key "export"
  bool operator==(const FolderSet&) const = default;
};

struct AppSettings {
  std::string backupDir;
  std::optional<std::map<std::string, FolderSet>> folders;  // null when no company has folders
  bool operator==(const AppSettings&) const = default;
};

// Finds the data directory, creates mandanten/ inside it (0700) and returns the path.
std::filesystem::path prepareDataDir();
// Moves an old single-company layout into mandanten/standard. A step that fails is logged and
// the others go on; the next start tries again.
void migrate(const std::filesystem::path& dataDir);
// Writes mandanten/<id>/info.json as {"name":"…"}.
Status writeInfo(const std::filesystem::path& dataDir, const std::string& id, const std::string& name);

// The settings in the text of einstellungen.json; nothing when it is not JSON. Missing fields and
// fields of the wrong type keep their defaults, the others are read.
std::optional<AppSettings> parseSettings(std::string_view text);
// The settings record as JSON ({"backupDir":…, "folders":…}).
Json settingsJson(const AppSettings& s);
// Reads einstellungen.json under the settings lock; missing or invalid parts give defaults (a
// file that cannot be read or parsed is logged).
AppSettings getSettings(Context& ctx);
// Writes einstellungen.json under the settings lock.
Status saveSettings(Context& ctx, const AppSettings& s);
// Read, change one field, write back, all under the settings lock; the settings as written.
Result<AppSettings> changeSettings(Context& ctx, const std::function<void(AppSettings&)>& change);
