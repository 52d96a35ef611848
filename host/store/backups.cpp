#include "store/backups.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/timetext.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeepDaily = 60;

// Removes the oldest daily copies beyond the newest 60.
Status keepNewest(const fs::path& dir) {
  auto entries = listFolder(dir);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  for (const fs::path& e : *entries) {
    std::string name = e.filename().string();
    if (name.starts_with("daten_")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::error_code ec;
  for (size_t i = 0; i + kKeepDaily < names.size(); ++i) {
    if (!fs::remove(dir / names[i], ec) && ec) return systemFailure(ec, "löschen " + (dir / names[i]).string());
  }
  return {};
}

}  // namespace

Status dailyBackup(const Context& ctx, const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return ec ? systemFailure(ec, "lesen " + path.string()) : Status();
  fs::path dir = path.parent_path() / "backups";
  if (Status made = makeDirs(dir); !made) return made;
  fs::path target = dir / ("daten_" + localDate(ctx.clock->now()) + ".json");
  if (fs::exists(target, ec)) return {};
  if (ec) return systemFailure(ec, "lesen " + target.string());
  // The document as it is gets a second name instead of being copied: the save replaces
  // daten.json by a rename, so these bytes never change again, and the store waits for no copy.
  Status kept = platform::linkFile(path, target);
  if (!kept && kept.error().code == std::errc::operation_not_supported) kept = copyFileAtomic(path, target);
  if (!kept) return kept;
  if (Status synced = platform::syncFolder(dir); !synced) return synced;
  return keepNewest(dir);
}
