/*
 * Opens the host's address in a browser without putting the token on a command line. showWindow
 * prints the URL and, when a display exists, calls openWindow. openWindow writes a forwarding page
 * into the data directory and turns that page's path into a file URL with fileURL. It then hands
 * that URL to the first browser candidate that starts, or else to the default browser.
 */
#include "app/window.h"

#include <cstdio>

#include "app/log.h"
#include "base/files.h"
#include "base/hex.h"
#include "platform/process.h"

namespace {

bool urlSafe(unsigned char c) {
  // Letters, digits, "-._~" and the separators '/' and ':' pass as they are; every other byte,
  // such as a space, '%' or a non-ASCII byte, is percent-encoded.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

// A page that forwards to url at once (no script needed); url is the host's own address with
// the token: digits, letters and ":/?=." only.
std::string forwardingPage(const std::string& url) {
  return "<!doctype html><html lang=\"de-CH\"><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>Quendra</title></head>"
         "<body><a href=\"" + url + "\">Quendra öffnen</a></body></html>\n";
}

}  // namespace

std::string fileURL(const std::filesystem::path& path) {
  std::string p = path.string();
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.starts_with('/')) p.erase(0, 1);
  std::string out = "file:///";
  for (unsigned char c : p) {
    if (urlSafe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      appendHexUpper(out, c);
    }
  }
  return out;
}

void openWindow(const std::filesystem::path& dataDir, const std::string& url) {
  std::filesystem::path page = dataDir / ".fenster.html";
  // The page must exist before any browser starts, since the browser is only given its file URL.
  if (Status written = writeFileAtomic(page, forwardingPage(url)); !written)
    return logFailure("Kein Fenster geöffnet", written.error());
  std::string target = fileURL(page);
  for (const auto& browser : platform::browserCandidates()) {
    // The first candidate that starts ends the search; one that fails to start moves on to the
    // next.
    if (platform::startDetached(browser, {"--app=" + target, "--window-size=1400,900"})) return;
  }
  // The user sees nothing; the watchdog ends the host in three minutes.
  if (Status opened = platform::openDefault(target); !opened) logFailure("Kein Fenster geöffnet", opened.error());
}

void showWindow(const std::filesystem::path& dataDir, const std::string& url) {
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  if (platform::hasDisplay()) openWindow(dataDir, url);
}
