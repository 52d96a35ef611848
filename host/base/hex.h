#pragma once
// The one hex encoder: tokens, hashes and MACs in lowercase, escapes in uppercase.
#include <string>
#include <string_view>

// Two lowercase hex digits per byte.
std::string hexLower(std::string_view bytes);

// Appends the two uppercase hex digits of one byte, as percent- and Q-encoding write them.
void appendHexUpper(std::string& out, unsigned char byte);
