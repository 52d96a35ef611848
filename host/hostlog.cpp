/*
 * Appends one time-stamped line to quendra.log for each call, opening and closing the file every
 * time.
 */
#include "hostlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

void logEvent(const Context& ctx, const std::string& text) {
  std::time_t now = std::chrono::system_clock::to_time_t(ctx.clock->now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp + text + "\n";
  // With O_APPEND each write goes to the current end, so lines from separate opens do not
  // overwrite each other. A failure to open or write is dropped.
  int fd = ::open((ctx.dataDir / "quendra.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}
