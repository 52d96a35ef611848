#pragma once
// Standard base64 (RFC 4648 alphabet with "=" padding).
#include <optional>
#include <string>
#include <string_view>

std::string base64Encode(std::string_view bytes);
// The decoded bytes, or nothing when text is not padded base64. Line breaks (CR, LF) are skipped.
std::optional<std::string> base64Decode(std::string_view text);
