#pragma once
// Base64 of RFC 4648: the standard alphabet with "=" padding, and the URL form without padding.
#include <optional>
#include <string>
#include <string_view>

std::string base64Encode(std::string_view bytes);
// The decoded bytes, or nothing when text is not padded base64 in its one canonical spelling
// (the bits below the last byte zero). Line breaks (CR, LF) are skipped.
std::optional<std::string> base64Decode(std::string_view text);
// The decoded bytes of unpadded base64url ("-" and "_"), or nothing when any character is outside
// that alphabet, the length cannot be whole bytes, or the bits below the last byte are not zero.
// Nothing is skipped.
std::optional<std::string> base64UrlDecode(std::string_view text);
