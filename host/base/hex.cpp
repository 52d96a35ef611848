/*
 * Hex encoding by table lookup, high nibble first, so byte 0x3A gives "3a" or "3A".
 */
#include "base/hex.h"

std::string hexLower(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void appendHexUpper(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}
