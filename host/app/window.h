#pragma once
// The application window: Chromium, Chrome or Edge in app mode, else the default browser.
#include <string>

// Starts the first browser candidate that starts with exactly "--app=<url>" and
// "--window-size=1400,900"; when none does, hands url to the default browser. Failures are silent.
void openWindow(const std::string& url);

// Prints url on standard output (so that it can be opened by hand on a machine without a
// display) and opens a window on it when a display exists.
void showWindow(const std::string& url);
