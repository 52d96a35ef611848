#include "base/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<signed char, 256> decodeTable() {
  std::array<signed char, 256> t{};
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length: encode in slices that are a multiple of 3 bytes.
  constexpr size_t kSlice = 3 * (1 << 20);
  size_t at = 0;
  for (size_t i = 0; i < bytes.size(); i += kSlice) {
    size_t n = std::min(kSlice, bytes.size() - i);
    at += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                              reinterpret_cast<const unsigned char*>(bytes.data() + i),
                                              static_cast<int>(n)));
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  static constexpr auto table = decodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned quad[4];
  int have = 0;
  int pad = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding only in the last one or two places of the final group.
      if (have < 2) return std::nullopt;
      ++pad;
      quad[have++] = 0;
    } else {
      if (pad > 0 || table[c] < 0) return std::nullopt;
      quad[have++] = static_cast<unsigned>(table[c]);
    }
    if (have == 4) {
      unsigned v = quad[0] << 18 | quad[1] << 12 | quad[2] << 6 | quad[3];
      // The bits below the last whole byte must be zero: otherwise several texts would decode to
      // the same bytes, and a signature could be sent again under another spelling.
      if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) return std::nullopt;
      out += static_cast<char>(v >> 16);
      if (pad < 2) out += static_cast<char>(v >> 8 & 0xff);
      if (pad < 1) out += static_cast<char>(v & 0xff);
      have = 0;
      if (pad > 0) pad = 3;  // nothing may follow a padded group
    }
  }
  if (have != 0) return std::nullopt;
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  static constexpr auto table = decodeTable();
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char ch : text) {
    unsigned char c = ch == '-' ? '+' : ch == '_' ? '/' : ch == '+' || ch == '/' ? '*' : static_cast<unsigned char>(ch);
    if (table[c] < 0) return std::nullopt;
    acc = (acc << 6 | static_cast<unsigned>(table[c])) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  // As in the padded form: the bits below the last byte must be zero.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}
