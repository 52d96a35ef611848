#include "store/backups.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/datadir.h"
#include "app/log.h"
#include "base/files.h"
#include "base/timetext.h"
#include "net/ids.h"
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

namespace {

// dir as a real folder: created (0700) when missing; a link or a file there is refused, so that
// nothing planted in the backup folder can send a copy elsewhere.
Status realFolder(const fs::path& dir) {
  if (Status made = platform::makeDir(dir); !made) return made;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(dir, ec);
  if (ec) return systemFailure(ec, "lesen " + dir.string());
  if (st.type() != fs::file_type::directory)
    return systemFailure(std::make_error_code(std::errc::not_a_directory), "anlegen " + dir.string());
  return {};
}

// The source opened, or nothing when it does not exist.
Result<std::optional<platform::File>> openIfThere(const fs::path& path) {
  auto file = platform::File::openForReading(path);
  if (file) return std::optional<platform::File>(std::move(*file));
  if (file.error().code == std::errc::no_such_file_or_directory) return std::optional<platform::File>();
  return file.error();
}

// Keeps the first failure and goes on.
void note(Status& first, Status s) {
  if (first && !s) first = std::move(s);
}

// Copies every receipt file of from that to lacks. Receipts are never changed once stored, so
// they are read without the store lock; an entry of that name in the copy (even a link) is kept.
Status copyReceipts(const fs::path& from, const fs::path& to) {
  auto entries = listFolder(from);
  if (!entries) return entries.error();
  Status first;
  for (const fs::path& e : *entries) {
    std::string name = e.filename().string();
    std::error_code ec;
    if (!std::regex_match(name, fileIdPattern()) || fs::symlink_status(e, ec).type() != fs::file_type::regular) continue;
    fs::file_status there = fs::symlink_status(to / name, ec);
    if (fs::exists(there)) continue;
    if (ec && ec != std::errc::no_such_file_or_directory) {
      note(first, systemFailure(ec, "lesen " + (to / name).string()));
      continue;
    }
    note(first, copyFileAtomic(e, to / name));
  }
  return first;
}

}  // namespace

Status backupInto(Context& ctx, const fs::path& dir, const std::string& id) {
  std::lock_guard serial(ctx.backupMu);
  // The chosen folder must be there: a drive that is away is not made a folder on this disk.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return systemFailure(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory), "lesen " + dir.string());
  }
  fs::path target = dir / "QUENDRA-Backup" / id;
  for (const fs::path& d : {dir / "QUENDRA-Backup", target, target / "belege"}) {
    if (Status made = realFolder(d); !made) return made;
  }
  // What a copy cut off by the end of the host left behind.
  Status first;
  note(first, removeTemporaries(target));
  note(first, removeTemporaries(target / "belege"));
  fs::path folder = ctx.company(id);
  // Opened under the store lock and copied after it: a save meanwhile replaces daten.json by a
  // rename, which leaves the opened file as it was.
  Result<std::optional<platform::File>> doc = std::optional<platform::File>();
  Result<std::optional<platform::File>> info = std::optional<platform::File>();
  {
    std::lock_guard lock(ctx.storeMu);
    doc = openIfThere(folder / "daten.json");
    info = openIfThere(folder / "info.json");
  }
  if (!doc) note(first, doc.error());
  else if (*doc) note(first, copyFileAtomic(**doc, target / ("daten_" + localDate(ctx.clock->now()) + ".json")));
  if (!info) note(first, info.error());
  else if (*info) note(first, copyFileAtomic(**info, target / "info.json"));
  note(first, copyReceipts(folder / "belege", target / "belege"));
  return first;
}

Status externalBackup(Context& ctx, const std::string& id) {
  std::string dir = getSettings(ctx).backupDir;
  if (dir.empty()) return {};
  return backupInto(ctx, dir, id);
}

void startExternalBackup(Context& ctx, const std::string& id) {
  std::thread([&ctx, id] {
    if (Status done = externalBackup(ctx, id); !done) logFailure("Externes Backup", done.error());
  }).detach();
}
