// Files on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file.h"

namespace platform {

namespace {

// Reads errno, so it must run right after the failing call, before anything that may change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

Error failed(const char* what, const fs::path& path) {
  return systemFailure(lastError(), std::string(what) + " " + path.string());
}

// Copies by reading and writing, for file systems that cannot copy by themselves.
Status copyThroughBuffer(int from, int to, const fs::path& source, const fs::path& target) {
  // 64 KiB on the stack per call; each round reads once, then writes that chunk whole.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("lesen", source);
    // End of source: every chunk read so far was written in full before the next read.
    if (n == 0) return {};
    // Short writes advance done; a 65536-byte chunk accepted as 40000 and then 25536 takes two
    // rounds.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failed("schreiben", target);
      done += w;
    }
  }
}

}  // namespace

// With owned false, the destructor and close leave the handle open, as standardError needs.
File::File(std::intptr_t handle, fs::path path, bool owned)
    : handle_(handle), path_(std::move(path)), owned_(owned) {}

File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), owned_(other.owned_) {
  // A handle of -1 makes the moved-from object's destructor and close do nothing.
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed before the other's is taken; a self-move is skipped.
    if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    owned_ = other.owned_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<File> File::openForReading(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("öffnen", path);
  return File(fd, path, true);
}

Result<File> File::create(const fs::path& path) {
  // O_TRUNC empties an existing file; the 0600 passed here applies only to a newly created one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed("anlegen", path);
  ::fchmod(fd, 0600);  // an existing file keeps its mode on open
  return File(fd, path, true);
}

Result<File> File::createNew(const fs::path& path) {
  // With O_CREAT and O_EXCL, open fails with EEXIST, read as file_exists, when any entry of that
  // name exists, a symbolic link included.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed("anlegen", path);
  return File(fd, path, true);
}

Result<File> File::openForAppending(const fs::path& path) {
  // O_APPEND has the kernel move to the end of the file before each write call.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failed("öffnen", path);
  return File(fd, path, true);
}

File File::standardError() { return File(STDERR_FILENO, "(stderr)", false); }

Result<size_t> File::read(char* buffer, size_t size) const {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    // Interrupted reads are retried; other failures carry the path.
    if (errno != EINTR) return failed("lesen", path_);
  }
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return failed("lesen", path_);
  return static_cast<uint64_t>(st.st_size);
}

Status File::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("schreiben", path_);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Null offsets make both files' own positions advance, so copying starts where source stands and
// later writes follow the copied bytes.
Status File::copyFrom(const File& source) const {
  int from = static_cast<int>(source.handle_), to = static_cast<int>(handle_);
  // The kernel copies inside the page cache, or shares the blocks on file systems that can
  // (btrfs, XFS). Some file systems answer the first call with nothing (procfs) or refuse
  // (across file systems, or not supported): then the bytes are read and written.
  bool first = true;
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) {
      first = false;
      continue;
    }
    // A 0 after copied bytes is the end of source. A 0 on the first call (an empty source, or
    // procfs) goes to the buffer copy, which returns at once for an empty source.
    if (n == 0 && !first) return {};
    if (n < 0 && errno == EINTR) continue;
    bool unsupported = n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EINVAL || errno == EBADF;
    // Only the first call may fall back; a failure after bytes were copied is returned.
    if (first && unsupported) return copyThroughBuffer(from, to, source.path_, path_);
    return failed("kopieren", path_);
  }
}

Status File::sync() const {
  if (::fsync(static_cast<int>(handle_)) != 0) return failed("sichern", path_);
  return {};
}

Status File::close() {
  // Unowned or already closed: nothing to do, so a second close also succeeds.
  if (!owned_ || handle_ < 0) return {};
  int rc = ::close(static_cast<int>(handle_));
  // Cleared before rc is checked, so the destructor never closes this number again, even after a
  // failure.
  handle_ = -1;
  // Some file systems (NFS) report a failed write only here.
  if (rc != 0 && errno != EINTR) return failed("schreiben", path_);
  return {};
}

Status makeDir(const fs::path& dir) {
  // The process umask may remove further bits from 0700.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed("anlegen", dir);
  return {};
}

Status replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failed("umbenennen", from);
  return {};
}

Status syncFolder(const fs::path& dir) {
  // An empty path, such as parent_path gives for a bare file name, means the current folder.
  fs::path d = dir.empty() ? fs::path(".") : dir;
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed("öffnen", d);
  Status s;
  // The folder is closed whatever fsync returned; the fsync result is what gets reported.
  if (::fsync(fd) != 0) s = failed("sichern", d);
  ::close(fd);
  return s;
}

Status removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return failed("löschen", path);
  return {};
}

Status linkFile(const fs::path& existing, const fs::path& name) {
  if (::link(existing.c_str(), name.c_str()) == 0) return {};
  // FAT and exFAT, and some network shares, have a single name per file.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK)
    return systemFailure(std::make_error_code(std::errc::operation_not_supported), "verknüpfen " + name.string());
  return failed("verknüpfen", name);
}

Result<Time> modifiedTime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed("lesen", path);
  auto whole = timeFromSeconds(st.st_mtim.tv_sec);
  if (!whole) return systemFailure(std::make_error_code(std::errc::value_too_large), "lesen " + path.string());
  // duration_cast drops the nanoseconds that Time's duration cannot hold.
  return *whole + std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

Result<fs::path> makeTempDir(const std::string& prefix) {
  std::error_code tmpEc;
  fs::path base = fs::temp_directory_path(tmpEc);
  if (tmpEc) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X in pattern in place and creates the folder with mode 0700, so
  // pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return failed("anlegen", pattern);
  return fs::path(pattern);
}

}  // namespace platform
