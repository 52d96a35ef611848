// Child processes and browsers on Linux and other POSIX systems.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/text.h"
#include "platform/process.h"

namespace platform {

namespace {

// Browser names looked up on PATH first, then the usual install locations.
const char* const kBrowserNames[] = {"chromium", "chromium-browser", "google-chrome",
                                     "google-chrome-stable", "microsoft-edge"};
const char* const kBrowserPaths[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                     "/snap/bin/chromium", "/usr/bin/google-chrome",
                                     "/opt/google/chrome/chrome", "/usr/bin/microsoft-edge",
                                     "/opt/microsoft/msedge/msedge"};

bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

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
    // The program must not inherit our sockets (a browser holding the listening socket would
    // keep the port after the host ends) nor other files; the error pipe closes on exec too.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::setsid();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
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
  if (n == sizeof err) {
    ec = {err, std::generic_category()};
    if (!detach) ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return detach ? 0 : pid;
}

// Each folder of PATH, in order.
std::vector<fs::path> pathDirs() {
  std::vector<fs::path> out;
  const char* path = std::getenv("PATH");
  for (std::string_view dir : splitOn(path ? path : "", ':')) out.emplace_back(dir);
  return out;
}

fs::path findOnPath(const char* name) {
  for (const fs::path& dir : pathDirs()) {
    if (executable(dir / name)) return dir / name;
  }
  return {};
}

}  // namespace

std::vector<fs::path> browserCandidates() {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& p) {
    if (executable(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  for (const fs::path& dir : pathDirs()) {
    for (const char* name : kBrowserNames) add(dir / name);
  }
  for (const char* p : kBrowserPaths) add(p);
  return out;
}

Status startDetached(const fs::path& program, const std::vector<std::string>& args) {
  std::error_code ec;
  spawn(program, args, true, ec);
  if (ec) return systemFailure(ec, "starten " + program.string());
  return {};
}

Result<Ending> runWaiting(const fs::path& program, const std::vector<std::string>& args, Millis limit) {
  std::error_code ec;
  pid_t pid = spawn(program, args, false, ec);
  if (ec) return systemFailure(ec, "starten " + program.string());
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return Ending::Finished;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child leads its own session: end the browser and every helper process it started.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return Ending::Killed;
}

std::vector<std::string> browserSystemArgs() {
  if (isPrivileged()) return {"--no-sandbox"};
  return {};
}

bool isPrivileged() { return ::geteuid() == 0; }

Status openDefault(const std::string& url) {
  fs::path opener = findOnPath("xdg-open");
  if (opener.empty()) return systemFailure(std::make_error_code(std::errc::no_such_file_or_directory), "starten xdg-open");
  return startDetached(opener, {url});
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* v = std::getenv(name); v && *v) return true;
  }
  return false;
}

}  // namespace platform
