#include "app/log.h"

#include <cstdio>

#include "platform/file.h"
#include "platform/localtime.h"

namespace {

platform::File& sink() {
  static platform::File file = platform::File::standardError();
  return file;
}

}  // namespace

Status openLog(const std::filesystem::path& file) {
  auto opened = platform::File::openForAppending(file);
  if (!opened) return opened.error();
  sink() = std::move(*opened);
  return {};
}

std::string logStamp(Time t) {
  platform::CalendarTime c = platform::localCalendar(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

void logLine(std::string_view text) {
  // One write per line: appended, lines from several threads never interleave.
  std::string line = logStamp(std::chrono::system_clock::now());
  line.append(text);
  line += '\n';
  // A log that cannot be written has nowhere left to report to.
  (void)sink().write(line);
}

void logFailure(std::string_view what, const Error& error) {
  logLine(std::string(what) + ": " + error.cause);
}
