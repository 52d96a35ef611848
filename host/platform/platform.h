#pragma once
// What the host needs from the operating system, behind one interface.
// One implementation file per system (platform_posix.cpp here), chosen by CMake.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/clock.h"

namespace platform {

namespace fs = std::filesystem;

// Makes writes to a closed pipe or connection fail with an error instead of ending the process
// (standard output may be a pipe nobody reads any more; the handshake writes to a socket).
void ignoreBrokenPipes();

// The user's application data folder (the data directory's parent) and, when that is not
// defined, the user's profile folder.
fs::path appDataDir();

// Browser executables that can show an application window or print to PDF, best first.
std::vector<fs::path> browserCandidates();

// Starts program with args (no shell, no console window) and does not wait for it.
std::error_code startDetached(const fs::path& program, const std::vector<std::string>& args);

// Hands url to the user's default browser.
std::error_code openDefault(const std::string& url);

// True when a window can be shown at all (a graphical session exists).
bool hasDisplay();

// Starts program with args and waits for it to end, at most limit; kills it when the limit passes.
struct RunResult {
  std::error_code startError;
  bool timedOut = false;
};
RunResult runWaiting(const fs::path& program, const std::vector<std::string>& args, Millis limit);

// Hints that the buffer at data (size bytes) will be filled whole: the system may back it with
// large pages, which makes filling a buffer of hundreds of MiB several times cheaper. A hint only.
void adviseLargeBuffer(void* data, size_t size);

// Makes freed buffers of a MiB and more go back to the system at once, so that memory held for
// one large document is not kept while the next one is read. Called once at start.
void releaseLargeBuffersPromptly();

// Creates a fresh owner-only folder in the system's temporary folder whose name is prefix
// followed by a random suffix.
fs::path makeTempDir(const std::string& prefix, std::error_code& ec);

// Arguments a headless browser needs on this system beyond the caller's own: Chromium refuses to
// start as root without "--no-sandbox".
std::vector<std::string> browserSystemArgs();

// True when the host runs with administrator rights (browsers refuse their sandbox then).
bool isPrivileged();

}  // namespace platform
