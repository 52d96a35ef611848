#pragma once
// Child processes and browsers: the application window and the headless PDF printer.
// One implementation per system (process_posix.cpp here), chosen by CMake.
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace platform {

namespace fs = std::filesystem;

// Browser executables that can show an application window or print to PDF, best first.
std::vector<fs::path> browserCandidates();

// Starts program with args (no shell, no console window) and does not wait for it.
Status startDetached(const fs::path& program, const std::vector<std::string>& args);

// Hands url to the user's default browser.
Status openDefault(const std::string& url);

// True when a window can be shown at all (a graphical session exists).
bool hasDisplay();

// How a waited-for program ended.
enum class Ending { Finished, Killed };

// Starts program with args and waits for it to end, at most limit; kills it (and what it
// started) when the limit passes.
Result<Ending> runWaiting(const fs::path& program, const std::vector<std::string>& args, Millis limit);

// Arguments a headless browser needs on this system beyond the caller's own: Chromium refuses to
// start as root without "--no-sandbox".
std::vector<std::string> browserSystemArgs();

// True when the host runs with administrator rights (browsers refuse their sandbox then).
bool isPrivileged();

}  // namespace platform
