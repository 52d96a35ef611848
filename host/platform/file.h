#pragma once
// Files as the operating system holds them: open handles, durable writes, renames, folders.
// One implementation per system (file_posix.cpp here), chosen by CMake. Failures carry the
// system's error, and the path in their cause. Created files and folders are owner-only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace platform {

namespace fs = std::filesystem;

// An open file, closed with the object. One object may be written from several threads.
class File {
 public:
  // Opens path for reading.
  static Result<File> openForReading(const fs::path& path);
  // Opens path for writing, created (mode 0600) when missing and emptied when it exists.
  static Result<File> create(const fs::path& path);
  // Creates path for writing (mode 0600) only when no entry of that name exists, not even a
  // symbolic link: an existing one fails with error().code file_exists and is left alone.
  static Result<File> createNew(const fs::path& path);
  // Opens path for appending, created (mode 0600) when missing: every write lands at the end.
  static Result<File> openForAppending(const fs::path& path);
  // The process's standard error; not closed with the object.
  static File standardError();

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Up to size bytes into buffer; 0 at the end of the file.
  Result<size_t> read(char* buffer, size_t size) const;
  // The file's size in bytes now.
  Result<uint64_t> size() const;
  // Writes all of bytes; on a file opened for appending, in one piece, so that lines written
  // by several threads never interleave.
  Status write(std::string_view bytes) const;
  // Appends the rest of source, from its position. Where the file system can copy by itself,
  // the bytes do not pass through this process; elsewhere they are read and written.
  Status copyFrom(const File& source) const;
  // Flushes what was written to the disk.
  Status sync() const;
  // Closes the file now, and says whether the last writes arrived.
  Status close();

 private:
  File(std::intptr_t handle, fs::path path, bool owned);
  std::intptr_t handle_;
  fs::path path_;  // named in the causes of failures
  bool owned_;
};

// Creates one folder with mode 0700; a folder that exists already is no failure.
Status makeDir(const fs::path& dir);
// Renames from to to, replacing a file at to, in one step.
Status replace(const fs::path& from, const fs::path& to);
// Flushes the folder's entries to disk, so that a rename in it survives a power cut.
Status syncFolder(const fs::path& dir);
// Removes one file.
Status removeFile(const fs::path& path);
// Gives the file at existing a second name; an entry named name fails with file_exists. Where
// the file system has no such names, fails with operation_not_supported.
Status linkFile(const fs::path& existing, const fs::path& name);
// When the file's content last changed.
Result<Time> modifiedTime(const fs::path& path);
// A fresh owner-only folder in the system's temporary folder, named prefix and a random suffix.
Result<fs::path> makeTempDir(const std::string& prefix);

}  // namespace platform
