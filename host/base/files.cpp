#include "base/files.h"

#include <functional>

#include "base/random.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

using platform::File;

constexpr size_t kTempRandomBytes = 8;
constexpr std::string_view kTempSuffix = ".tmp";

// A fresh temporary file beside path, "<name>.<16 hex digits>.tmp", created only when nothing
// of that name exists: a file or link planted under a name the host would write is never opened.
Result<File> createTemporary(const fs::path& path, fs::path& tmp) {
  for (int attempt = 0;; ++attempt) {
    tmp = path;
    tmp += "." + randomHex(kTempRandomBytes) + std::string(kTempSuffix);
    auto file = File::createNew(tmp);
    if (file || file.error().code != std::errc::file_exists || attempt == 3) return file;
  }
}

// The one atomic replace: a temporary file beside path is filled by fill, flushed to disk and
// renamed over path; the folder is flushed so the rename survives a power cut. On failure the
// temporary file goes again and path is untouched.
Status replaceAtomically(const fs::path& path, const std::function<Status(const File&)>& fill) {
  fs::path tmp;
  auto file = createTemporary(path, tmp);
  if (!file) return file.error();
  Status s = fill(*file);
  if (s) s = file->sync();
  if (Status closed = file->close(); s && !closed) s = closed;
  if (s) s = platform::replace(tmp, path);
  if (!s) {
    Error e = s.error();
    if (Status gone = platform::removeFile(tmp); !gone) e.cause += "; " + gone.error().cause;
    return e;
  }
  return platform::syncFolder(path.parent_path());
}

// Writes bytes to a file just opened and closes it; the first failure counts.
Status writeAndClose(Result<File> file, std::string_view bytes) {
  if (!file) return file.error();
  Status s = file->write(bytes);
  Status closed = file->close();
  return s ? closed : s;
}

// The exclusive create where a file cannot get a second name: written in place, and removed
// again when the write fails, so no partial file stays under path.
Status writeNewInPlace(const fs::path& path, std::string_view bytes) {
  auto file = File::createNew(path);
  if (!file) return file.error();
  Status s = file->write(bytes);
  if (s) s = file->sync();
  if (Status closed = file->close(); s && !closed) s = closed;
  if (!s) {
    Error e = s.error();
    if (Status gone = platform::removeFile(path); !gone) e.cause += "; " + gone.error().cause;
    return e;
  }
  return {};
}

}  // namespace

Status makeDirs(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (Status s = platform::makeDir(partial); !s) return s;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return systemFailure(ec ? ec : std::make_error_code(std::errc::not_a_directory), "anlegen " + dir.string());
  }
  return {};
}

Result<std::string> readFile(const fs::path& path) {
  auto file = File::openForReading(path);
  if (!file) return file.error();
  std::string out;
  if (auto size = file->size(); size && *size > 0) {
    out.reserve(static_cast<size_t>(*size));
    platform::adviseLargeBuffer(out.data(), out.capacity());
  }
  char buf[1 << 16];
  for (;;) {
    auto n = file->read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Status writeFile(const fs::path& path, std::string_view bytes) { return writeAndClose(File::create(path), bytes); }

Status writeFileAtomic(const fs::path& path, std::string_view bytes) {
  return replaceAtomically(path, [&](const File& f) { return f.write(bytes); });
}

Status writeFileNew(const fs::path& path, std::string_view bytes) {
  fs::path tmp;
  auto file = createTemporary(path, tmp);
  if (!file) return file.error();
  Status s = file->write(bytes);
  if (s) s = file->sync();
  if (Status closed = file->close(); s && !closed) s = closed;
  if (s) s = platform::linkFile(tmp, path);
  if (Status gone = platform::removeFile(tmp); s && !gone) s = gone;
  if (!s && s.error().code == std::errc::operation_not_supported) s = writeNewInPlace(path, bytes);
  if (!s) return s;
  return platform::syncFolder(path.parent_path());
}

Status copyFileAtomic(const fs::path& source, const fs::path& target) {
  auto from = File::openForReading(source);
  if (!from) return from.error();
  return copyFileAtomic(*from, target);
}

Status copyFileAtomic(const File& source, const fs::path& target) {
  return replaceAtomically(target, [&](const File& to) { return to.copyFrom(source); });
}

Status appendFile(const fs::path& path, std::string_view bytes) {
  return writeAndClose(File::openForAppending(path), bytes);
}

bool isTemporaryName(std::string_view name) {
  if (!name.ends_with(kTempSuffix)) return false;
  name.remove_suffix(kTempSuffix.size());
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view random = name.substr(dot + 1);
  return random.size() == 2 * kTempRandomBytes && random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Status removeTemporaries(const fs::path& dir) {
  auto entries = listFolder(dir);
  if (!entries) return entries.error();
  for (const fs::path& e : *entries) {
    if (!isTemporaryName(e.filename().string())) continue;
    if (Status gone = platform::removeFile(e); !gone) return gone;
  }
  return {};
}

Result<std::vector<fs::path>> listFolder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  if (ec == std::errc::no_such_file_or_directory && out.empty()) return out;
  if (ec) return systemFailure(ec, "lesen " + dir.string());
  return out;
}
