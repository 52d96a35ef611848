// Placeholder until the platform unit lands.
#include "platform.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

fs::path appDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share";
  return ".";
}
std::vector<fs::path> browserCandidates() { return {}; }
std::error_code startDetached(const fs::path&, const std::vector<std::string>&) {
  return std::make_error_code(std::errc::not_supported);
}
std::error_code openDefault(const std::string&) { return std::make_error_code(std::errc::not_supported); }
bool hasDisplay() { return false; }
RunResult runWaiting(const fs::path&, const std::vector<std::string>&, Millis) {
  return {std::make_error_code(std::errc::not_supported), false};
}
bool isPrivileged() { return ::geteuid() == 0; }

}  // namespace platform
