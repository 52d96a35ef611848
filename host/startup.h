#pragma once
// Start-up: session file, single-instance handshake, window, watchdog, and the serving loop.
#include <string>

#include "gate.h"

// Runs the host; returns the process exit status.
int runHost(int argc, char** argv);

// HMAC-SHA-256 keyed with key over the handshake prefix and nonce, as 64 lowercase hex digits.
std::string helloMAC(const std::string& key, const std::string& nonce);
// /hello?n=<32 characters>: 200 with helloMAC(token, n), else 400 "bad".
void handleHello(Context& ctx, const Request& req, Response& res);
