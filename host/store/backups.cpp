#include "store/backups.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/timetext.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeepDaily = 60;

// Removes the oldest daily copies beyond the newest 60.
Status keepNewest(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("daten_")) names.push_back(name);
  }
  if (ec) return systemFailure(ec, "lesen " + dir.string());
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + kKeepDaily < names.size(); ++i) {
    if (!fs::remove(dir / names[i], ec) && ec) return systemFailure(ec, "löschen " + (dir / names[i]).string());
  }
  return {};
}

}  // namespace

Status dailyBackup(const Context& ctx, const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  fs::path dir = path.parent_path() / "backups";
  if (Status made = makeDirs(dir); !made) return made;
  fs::path target = dir / ("daten_" + localDate(ctx.clock->now()) + ".json");
  if (fs::exists(target, ec)) return {};
  if (Status copied = copyFileAtomic(path, target); !copied) return copied;
  return keepNewest(dir);
}
