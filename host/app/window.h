#pragma once
// The application window: Chromium, Chrome or Edge in app mode, else the default browser.
// The window's address carries the session token, so it never goes on a command line, where
// every local user can read it (/proc/<pid>/cmdline): the browser opens a small page in the
// data directory that forwards to the address. That page (.fenster.html, mode 0600) holds no
// more than the session file beside it.
#include <filesystem>
#include <string>

// Writes the forwarding page for url into dataDir, then starts the first browser candidate that
// starts with exactly "--app=<the page's file URL>" and "--window-size=1400,900"; when none
// does, hands the page to the default browser. Failures are logged.
void openWindow(const std::filesystem::path& dataDir, const std::string& url);

// Prints url on standard output (so that it can be opened by hand on a machine without a
// display) and opens a window on it when a display exists.
void showWindow(const std::filesystem::path& dataDir, const std::string& url);

// "file:///" + path with backslashes as slashes and one leading slash dropped; characters that
// cannot stand in a URL path are percent-encoded.
std::string fileURL(const std::filesystem::path& path);
