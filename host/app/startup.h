#pragma once
// Start-up: data directory, log, single instance, port, session file, window, watchdog, serving.

// Runs the host; returns the process exit status.
int runHost(int argc, char** argv);
