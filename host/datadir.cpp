// Placeholder until the data directory unit lands: just enough for the host to start.
#include "datadir.h"

#include "fsutil.h"
#include "platform.h"

// Returns the QUENDRA folder under the platform's app data folder after it tries to create that
// folder with its mandanten subfolder.
std::filesystem::path prepareDataDir() {
  auto dir = platform::appDataDir() / "QUENDRA";
  makeDirs(dir / "mandanten");
  return dir;
}

void migrate(const std::filesystem::path&) {}

void writeInfo(const std::filesystem::path& dataDir, const std::string& id, const std::string& name) {
  // writeFile opens with O_CREAT but creates no folders, so the company's folder must already
  // exist.
  writeFile(dataDir / "mandanten" / id / "info.json", jsonText(Json{{"name", name}}));
}

Json settingsJson(const AppSettings& s) { return Json{{"backupDir", s.backupDir}, {"folders", nullptr}}; }
AppSettings getSettings(Context&) { return {}; }
void saveSettings(Context&, const AppSettings&) {}
// Applies change to the settings that getSettings returns and hands back the changed copy.
AppSettings changeSettings(Context& ctx, const std::function<void(AppSettings&)>& change) {
  AppSettings s = getSettings(ctx);
  change(s);
  return s;
}
