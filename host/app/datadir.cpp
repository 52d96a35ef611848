#include "app/datadir.h"

#include <system_error>

#include "base/fsutil.h"
#include "platform/platform.h"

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

// requires ctx.settingsMu held
AppSettings readSettingsLocked(const Context& ctx) {
  auto text = readFile(settingsFile(ctx));
  if (!text) return {};
  Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return {};
  return settingsFrom(doc);
}

// requires ctx.settingsMu held
void writeSettingsLocked(const Context& ctx, const AppSettings& s) {
  writeFileAtomic(settingsFile(ctx), jsonText(settingsJson(s), 1));
}

}  // namespace

std::filesystem::path prepareDataDir() {
  fs::path dir = platform::appDataDir() / "QUENDRA";
  makeDirs(dir / "mandanten");
  return dir;
}

void migrate(const std::filesystem::path& dataDir) {
  std::error_code ec;
  fs::path old = dataDir / "daten.json";
  fs::path target = dataDir / "mandanten" / "standard";
  if (!fs::exists(old, ec)) return;
  if (fs::exists(target / "daten.json", ec)) return;
  // Every step goes on after a failure; the next start tests the two conditions above again.
  makeDirs(target);
  fs::rename(old, target / "daten.json", ec);
  fs::rename(dataDir / "backups", target / "backups", ec);
  writeInfo(dataDir, "standard", "Meine Firma");
}

void writeInfo(const std::filesystem::path& dataDir, const std::string& id, const std::string& name) {
  writeFileAtomic(dataDir / "mandanten" / id / "info.json", jsonText(Json{{"name", name}}));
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

void saveSettings(Context& ctx, const AppSettings& s) {
  std::lock_guard lock(ctx.settingsMu);
  writeSettingsLocked(ctx, s);
}

AppSettings changeSettings(Context& ctx, const std::function<void(AppSettings&)>& change) {
  std::lock_guard lock(ctx.settingsMu);
  AppSettings s = readSettingsLocked(ctx);
  change(s);
  writeSettingsLocked(ctx, s);
  return s;
}
