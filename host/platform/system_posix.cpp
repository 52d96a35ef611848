// The process's place in the system on Linux and other POSIX systems.
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/system.h"

namespace platform {

namespace {

std::filesystem::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

std::filesystem::path appDataDir() {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  std::filesystem::path home = homeDir();
  return home.empty() ? std::filesystem::current_path() : home / ".local" / "share";
}

void adviseLargeBuffer(void* data, size_t size) {
  // Only whole 2 MiB blocks inside the buffer can become huge pages.
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void releaseLargeBuffersPromptly() {
  // A fixed threshold also stops glibc from raising it after each large free, which would let
  // the next few documents land on heaps that keep their memory.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

}  // namespace platform
