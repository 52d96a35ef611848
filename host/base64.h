#pragma once
// Strict base64 decoding: every character must belong to the alphabet, nothing is skipped.
#include <optional>
#include <string>
#include <string_view>

// Standard alphabet with "=" padding to a multiple of four characters.
std::optional<std::string> decodeBase64(std::string_view text);
// URL alphabet ("-", "_") without padding.
std::optional<std::string> decodeBase64Url(std::string_view text);
