/*
 * POSIX file helpers that report failures as std::error_code taken from errno instead of throwing.
 * writeFd is the shared writer: it opens with owner-only mode, pushes every byte through writeAll
 * and fsyncs on request. writeFile calls it without sync. writeFileAtomic calls it with sync on
 * path + ".tmp", renames that over the target and then fsyncs the parent folder so the rename
 * itself is on disk. readFile reads to end of file in 64 KiB chunks and retries on EINTR.
 */
#include "base/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

// Must run right after the failing call, before another call can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // write may take fewer bytes than asked: 100 written of 300 leaves 200 for the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::error_code syncDir(const fs::path& dir) {
  // A bare file name has an empty parent_path, which stands for the current directory.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = lastError();
  ::close(fd);
  return ec;
}

std::error_code writeFd(const fs::path& path, std::string_view bytes, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return lastError();
  ::fchmod(fd, 0600);
  std::error_code ec = writeAll(fd, bytes);
  if (!ec && sync && ::fsync(fd) != 0) ec = lastError();
  if (::close(fd) != 0 && !ec) ec = lastError();
  return ec;
}

}  // namespace

std::error_code makeDirs(const fs::path& dir) {
  std::error_code ec;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  }
  // mkdir also reports EEXIST when a plain file holds the name, so this final check turns that
  // case into not_a_directory.
  if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code writeFileAtomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  std::error_code ec = writeFd(tmp, bytes, true);
  if (!ec && ::rename(tmp.c_str(), path.c_str()) != 0) ec = lastError();
  if (ec) {
    ::unlink(tmp.c_str());
    return ec;
  }
  return syncDir(path.parent_path());
}

std::error_code writeFile(const fs::path& path, std::string_view bytes) {
  return writeFd(path, bytes, false);
}

std::optional<std::string> readFile(const fs::path& path, std::error_code* ec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (ec) *ec = lastError();
    return std::nullopt;
  }
  std::string out;
  struct stat st {};
  // The size only sets the reservation; the loop still reads to end of file, so a file that
  // changes size meanwhile is read as it is.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
    platform::adviseLargeBuffer(out.data(), out.capacity());
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (ec) *ec = lastError();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (ec) ec->clear();
  return out;
}

std::string errorText(const std::error_code& ec) { return ec.message(); }
