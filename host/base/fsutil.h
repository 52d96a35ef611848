#pragma once
// File helpers every unit uses: owner-only modes, the one atomic replace, whole-file reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

// Creates dir and its missing parents with mode 0700.
std::error_code makeDirs(const fs::path& dir);

// Replaces path with bytes (mode 0600) so that a crash leaves the old or the new content:
// write path + ".tmp", flush it to disk, rename over path, flush the folder.
// The temporary file is removed on failure.
std::error_code writeFileAtomic(const fs::path& path, std::string_view bytes);

// Writes bytes to path (mode 0600), replacing it in place; for files where a torn write is harmless.
std::error_code writeFile(const fs::path& path, std::string_view bytes);

// The whole file; nothing when it cannot be read. ec tells why (no_such_file_or_directory ...).
std::optional<std::string> readFile(const fs::path& path, std::error_code* ec = nullptr);

// The system's text for an error, as shown to users after ": ".
std::string errorText(const std::error_code& ec);
