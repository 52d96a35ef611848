#pragma once
// Identifiers and secrets from the cryptographic random source.
#include <cstddef>
#include <string>

// count bytes from the system's cryptographic random source as lowercase hex.
std::string randomHex(size_t count);
