/*
 * Decodes standard and URL-safe base64 through one bit accumulator, where each character adds 6
 * bits and every complete 8 bits become a byte. The standard form strips up to two "=" and needs a
 * length that divides by four. The URL form takes unpadded text.
 */
#include "base64.h"

namespace {

int value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Decodes unpadded text; a single dangling character (6 bits) is not a valid length.
std::optional<std::string> decode(std::string_view text, bool url) {
  // Lengths of 4n+2 and 4n+3 characters leave 12 or 18 bits, which give one or two bytes; the
  // leftover bits are ignored.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c, url);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Older bits stay above in acc, and only the low 8 bits after the shift are emitted.
      // Leftover bits are never checked for zero.
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decode(text.substr(0, text.size() - pad), false);
}

std::optional<std::string> decodeBase64Url(std::string_view text) { return decode(text, true); }
