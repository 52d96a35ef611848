// The platform layer for Linux and other POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform.h"

namespace platform {

namespace {

// Browser names looked up on PATH first, then the usual install locations.
const char* const kBrowserNames[] = {"chromium", "chromium-browser", "google-chrome",
                                     "google-chrome-stable", "microsoft-edge"};
// These are tried after every PATH directory; a path already found through PATH is not added
// again, and list order decides which browser comes first.
const char* const kBrowserPaths[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                     "/snap/bin/chromium", "/usr/bin/google-chrome",
                                     "/opt/google/chrome/chrome", "/usr/bin/microsoft-edge",
                                     "/opt/microsoft/msedge/msedge"};

bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Builds the null-terminated vector execv expects, with program as argv[0]; the pointers point
// into program and args, so both must outlive the vector.
std::vector<char*> argv(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> v;
  v.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Forks a child that execs program; the child reports an exec failure through a pipe, so the
// parent learns about a missing or unstartable program. detach: the program is reparented and
// never waited for. Returns the child's pid (or 0 when detached).
pid_t spawn(const fs::path& program, const std::vector<std::string>& args, bool detach,
            std::error_code& ec) {
  // The pipe is close-on-exec: a successful execv closes the child's write end and the parent
  // reads 0 bytes, while a failed exec writes its errno first.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ec = {errno, std::generic_category()};
    return -1;
  }
  auto av = argv(program, args);
  pid_t pid = ::fork();
  if (pid < 0) {
    ec = {errno, std::generic_category()};
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // With detach, the first child exits at once and is reaped below; the grandchild keeps the
    // pipe's write end, so its exec failure still reaches the parent.
    if (detach && ::fork() != 0) ::_exit(0);  // the grandchild runs on, owned by init
    ::execv(av[0], av.data());
    int err = errno;
    [[maybe_unused]] auto n = ::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (detach) ::waitpid(pid, nullptr, 0);
  int err = 0;
  ssize_t n;
  do n = ::read(fds[0], &err, sizeof err); while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  // Exactly sizeof(int) bytes mean the program never started; a non-detached child has then exited
  // with 127 and is reaped here.
  if (n == sizeof err) {
    ec = {err, std::generic_category()};
    if (!detach) ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return detach ? 0 : pid;
}

}  // namespace

// Example: PATH "/usr/local/bin::/usr/bin" gives "/usr/local/bin", an empty entry that is skipped,
// and "/usr/bin"; each name is tried in each directory, then the fixed paths, and the first found
// comes first.
std::vector<fs::path> browserCandidates() {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& p) {
    if (executable(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
      if (dir.empty()) continue;
      for (const char* name : kBrowserNames) add(fs::path(dir) / name);
    }
  }
  for (const char* p : kBrowserPaths) add(p);
  return out;
}

std::error_code startDetached(const fs::path& program, const std::vector<std::string>& args) {
  std::error_code ec;
  spawn(program, args, true, ec);
  return ec;
}

// Polls every 20 ms until the child exits or limit passes; when spawn fails, startError is set and
// nothing is waited for, and a waitpid error other than EINTR ends the wait without timedOut.
RunResult runWaiting(const fs::path& program, const std::vector<std::string>& args, Millis limit) {
  RunResult r;
  pid_t pid = spawn(program, args, false, r.startError);
  if (pid <= 0) return r;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return r;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child leads its own session: end the browser and every helper process it started.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  r.timedOut = true;
  return r;
}

// mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder; /tmp
// is used when the system's temp folder cannot be found.
fs::path makeTempDir(const std::string& prefix, std::error_code& ec) {
  std::error_code tmpEc;
  fs::path base = fs::temp_directory_path(tmpEc);
  if (tmpEc) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ec = {errno, std::generic_category()};
    return {};
  }
  ec.clear();
  return pattern;
}

std::vector<std::string> browserSystemArgs() {
  // Chromium-based browsers refuse to run as root with their sandbox, hence --no-sandbox for an
  // effective user id of 0.
  if (isPrivileged()) return {"--no-sandbox"};
  return {};
}

bool isPrivileged() { return ::geteuid() == 0; }

fs::path appDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share";
  return ".";
}

std::error_code openDefault(const std::string&) { return std::make_error_code(std::errc::not_supported); }

bool hasDisplay() { return false; }

}  // namespace platform
