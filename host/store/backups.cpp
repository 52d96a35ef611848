#include "store/backups.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/fsutil.h"
#include "base/timetext.h"

namespace {

constexpr size_t kKeepDaily = 60;

bool copyAll(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

void keepNewest(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("daten_")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + kKeepDaily < names.size(); ++i) std::filesystem::remove(dir / names[i], ec);
}

}  // namespace

bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  int to = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (to < 0) {
    ::close(from);
    return false;
  }
  bool ok = copyAll(from, to) && ::fsync(to) == 0;
  ::close(from);
  ok = ::close(to) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

void dailyBackup(const Context& ctx, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::filesystem::path dir = path.parent_path() / "backups";
  if (makeDirs(dir)) return;
  std::filesystem::path target = dir / ("daten_" + localDate(ctx.clock->now()) + ".json");
  if (std::filesystem::exists(target, ec)) return;
  if (copyFile(path, target)) keepNewest(dir);
}
