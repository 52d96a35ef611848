#pragma once
// The single-instance handshake: a second start proves that the host on the port from the
// session file holds the same session token, without the token ever crossing the connection.
#include <string>

#include "net/answer.h"

// HMAC-SHA-256 keyed with key over the handshake prefix and nonce, as 64 lowercase hex digits.
std::string helloMAC(const std::string& key, const std::string& nonce);

// /hello?n=<exactly 32 bytes>: 200 with helloMAC(session token, n) as plain text, else 400 "bad".
void handleHello(Context& ctx, const Request& req, Response& res);

// Asks http://127.0.0.1:port/hello with a fresh nonce, all within limit, and compares the first
// 256 bytes of the answer (trimmed) with helloMAC(token, nonce) in constant time.
bool genuine(int port, const std::string& token, Millis limit);
