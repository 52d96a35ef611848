#pragma once
// Files as the host writes them: owner-only folders (0700) and files (0600), whole-file reads,
// and the one atomic replace that every document, setting and copy goes through.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file.h"

namespace fs = std::filesystem;

// Creates dir and its missing parents with mode 0700.
Status makeDirs(const fs::path& dir);

// The whole file. A missing file fails with error().code no_such_file_or_directory.
Result<std::string> readFile(const fs::path& path);

// Writes bytes to path, replacing it in place; for files where a torn write is harmless.
Status writeFile(const fs::path& path, std::string_view bytes);

// Replaces path with bytes so that a crash or power cut leaves the old or the new content: a
// temporary file "<path>.<16 random hex digits>.tmp" is created exclusively (never an entry that
// exists, nor through a link), written and flushed, renamed over path, and the folder flushed.
// The temporary file is removed on failure.
Status writeFileAtomic(const fs::path& path, std::string_view bytes);

// Creates path with bytes only when no entry of that name exists (error().code file_exists
// otherwise, the entry left alone), so that of two writers of one name exactly one succeeds.
// The bytes go to a temporary file first, flushed, which then gets path as a second name: a
// crash leaves the whole file or none under path. Where the file system has a single name per
// file, path is created exclusively and written in place (removed again on failure).
Status writeFileNew(const fs::path& path, std::string_view bytes);

// Replaces target with a copy of source in the same way. The copy is made by the file system
// where it can (no bytes through this process); the source is left as it is.
Status copyFileAtomic(const fs::path& source, const fs::path& target);
// The same from a file already open, from its position on: a file opened before it was replaced
// by a rename still gives the content it had when it was opened.
Status copyFileAtomic(const platform::File& source, const fs::path& target);

// Appends bytes to path (created when missing) in one write.
Status appendFile(const fs::path& path, std::string_view bytes);

// True for the name of a temporary file of writeFileAtomic or copyFileAtomic.
bool isTemporaryName(std::string_view name);
// Removes the temporary files that writes cut off by a crash left in dir.
Status removeTemporaries(const fs::path& dir);

// The entries of dir (files and folders, in no particular order); a folder that does not exist
// holds none.
Result<std::vector<fs::path>> listFolder(const fs::path& dir);
