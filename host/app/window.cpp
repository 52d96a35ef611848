#include "app/window.h"

#include <cstdio>

#include "app/log.h"
#include "platform/process.h"

void openWindow(const std::string& url) {
  for (const auto& browser : platform::browserCandidates()) {
    if (platform::startDetached(browser, {"--app=" + url, "--window-size=1400,900"})) return;
  }
  // The user sees nothing; the watchdog ends the host in three minutes.
  if (Status opened = platform::openDefault(url); !opened) logFailure("Kein Fenster geöffnet", opened.error());
}

void showWindow(const std::string& url) {
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  if (platform::hasDisplay()) openWindow(url);
}
