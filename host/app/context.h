#pragma once
// State shared by every request handler of one running host.
// Lock order where two are held: backupMu before storeMu, storeMu before replayMu.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/clock.h"

inline constexpr const char* kVersion = "1.8.2";

struct Context {
  std::filesystem::path dataDir;  // fixed at start
  std::string listenAddr;         // "127.0.0.1:<port>", fixed before serving
  std::string token;              // session token, fixed before serving
  const Clock* clock = nullptr;
  Timing timing;

  std::mutex storeMu;                // guards company folders, deleted
  std::set<std::string> deleted;     // guarded by storeMu: companies deleted in this run
  // Its own atomic, not under storeMu: a ping must not wait for a save in progress.
  std::atomic<Elapsed> lastActivity;

  std::mutex settingsMu;  // guards einstellungen.json
  std::mutex backupMu;    // serialises external backups
  std::mutex replayMu;                 // guards replay
  std::map<std::string, Time> replay;  // guarded by replayMu: accepted signature (r, low s) -> when
  std::mutex pdfMu;       // one PDF rendering at a time

  std::filesystem::path companies() const { return dataDir / "mandanten"; }
  std::filesystem::path company(const std::string& id) const { return companies() / id; }
};
