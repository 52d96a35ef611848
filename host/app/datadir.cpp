#include "app/datadir.h"

#include <system_error>

#include "app/log.h"
#include "base/files.h"
#include "platform/system.h"

namespace {

fs::path settingsFile(const Context& ctx) { return ctx.dataDir / "einstellungen.json"; }

// Copies the field key of obj into out when it is text; anything else leaves out alone.
void readText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

FolderSet folderSetFrom(const Json& obj) {
  FolderSet f;
  readText(obj, "belege", f.belege);
  readText(obj, "bank", f.bank);
  readText(obj, "export", f.exportDir);
  return f;
}

// Field by field: a field of the wrong type is skipped, the others are still read.
AppSettings settingsFrom(const Json& doc) {
  AppSettings s;
  if (!doc.is_object()) return s;
  readText(doc, "backupDir", s.backupDir);
  auto folders = doc.find("folders");
  if (folders != doc.end() && folders->is_object()) {
    s.folders.emplace();
    for (const auto& [id, set] : folders->items()) {
      if (set.is_object()) (*s.folders)[id] = folderSetFrom(set);
    }
  }
  return s;
}

// A file that cannot be read or parsed gives the defaults; only a missing one is expected.
// requires ctx.settingsMu held
AppSettings readSettingsLocked(const Context& ctx) {
  auto text = readFile(settingsFile(ctx));
  if (!text) {
    if (text.error().code != std::errc::no_such_file_or_directory)
      logFailure("Einstellungen nicht gelesen, es gelten die Standardwerte", text.error());
    return {};
  }
  auto settings = parseSettings(*text);
  if (!settings) logLine("Einstellungen ungültig, es gelten die Standardwerte: " + settingsFile(ctx).string());
  return settings.value_or(AppSettings{});
}

// requires ctx.settingsMu held
Status writeSettingsLocked(const Context& ctx, const AppSettings& s) {
  return writeFileAtomic(settingsFile(ctx), jsonText(settingsJson(s), 1));
}

// Logs a failed step of the migration; the next start tries again.
void migrationStep(const Status& s) {
  if (!s) logFailure("Umzug der alten Daten", s.error());
}

void migrationStep(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) migrationStep(systemFailure(ec, "umbenennen " + from.string()));
}

}  // namespace

std::filesystem::path prepareDataDir() {
  fs::path dir = platform::appDataDir() / "QUENDRA";
  // The start goes on: the log then stays on standard error and each use of a folder fails
  // with its own message.
  if (Status made = makeDirs(dir / "mandanten"); !made) logFailure("Datenverzeichnis", made.error());
  return dir;
}

void migrate(const std::filesystem::path& dataDir) {
  std::error_code ec;
  fs::path old = dataDir / "daten.json";
  fs::path target = dataDir / "mandanten" / "standard";
  if (!fs::exists(old, ec)) return;
  if (fs::exists(target / "daten.json", ec)) return;
  // Every step goes on after a failure; the next start tests the two conditions above again.
  migrationStep(makeDirs(target));
  migrationStep(old, target / "daten.json");
  if (fs::exists(dataDir / "backups", ec)) migrationStep(dataDir / "backups", target / "backups");
  migrationStep(writeInfo(dataDir, "standard", "Meine Firma"));
}

Status writeInfo(const std::filesystem::path& dataDir, const std::string& id, const std::string& name) {
  return writeFileAtomic(dataDir / "mandanten" / id / "info.json", jsonText(Json{{"name", name}}));
}

std::optional<AppSettings> parseSettings(std::string_view text) {
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return settingsFrom(doc);
}

Json settingsJson(const AppSettings& s) {
  Json doc = Json::object();
  doc["backupDir"] = s.backupDir;
  if (!s.folders) {
    doc["folders"] = nullptr;
    return doc;
  }
  Json folders = Json::object();  // std::map iterates in ascending byte order
  for (const auto& [id, f] : *s.folders) {
    folders[id] = Json{{"belege", f.belege}, {"bank", f.bank}, {"export", f.exportDir}};
  }
  doc["folders"] = std::move(folders);
  return doc;
}

AppSettings getSettings(Context& ctx) {
  std::lock_guard lock(ctx.settingsMu);
  return readSettingsLocked(ctx);
}

Status saveSettings(Context& ctx, const AppSettings& s) {
  std::lock_guard lock(ctx.settingsMu);
  return writeSettingsLocked(ctx, s);
}

Result<AppSettings> changeSettings(Context& ctx, const std::function<void(AppSettings&)>& change) {
  std::lock_guard lock(ctx.settingsMu);
  AppSettings s = readSettingsLocked(ctx);
  change(s);
  if (Status written = writeSettingsLocked(ctx, s); !written) return written.error();
  return s;
}
