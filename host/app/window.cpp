#include "app/window.h"

#include <cstdio>

#include "platform/platform.h"

void openWindow(const std::string& url) {
  for (const auto& browser : platform::browserCandidates()) {
    if (!platform::startDetached(browser, {"--app=" + url, "--window-size=1400,900"})) return;
  }
  platform::openDefault(url);
}

void showWindow(const std::string& url) {
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  if (platform::hasDisplay()) openWindow(url);
}
