#pragma once
// The session file .session in the data directory: the running host's token and port, so that a
// second start can find it. Content: token, one space, port in decimal, no line end (mode 0600).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

inline constexpr int kDefaultPort = 47811;

struct Session {
  std::string token;  // empty when the file holds nothing usable
  int port = 0;       // 0 when there is no token; never outside 0..65535
};

// First white-space-separated field is the token; the second, read as a decimal number, the
// port (kDefaultPort when missing or not a number; 0 when outside the port range).
Session parseSession(std::string_view text);
// Reads dataDir/.session; an unreadable file gives an empty token and port 0.
Session readSession(const std::filesystem::path& dataDir);
// Replaces dataDir/.session.
Status writeSession(const std::filesystem::path& dataDir, const std::string& token, int port);

