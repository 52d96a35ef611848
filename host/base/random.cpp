#include "base/random.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

std::string randomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    // Without a working random source there is no safe token; the start must not go on.
    throw std::runtime_error("Zufallsquelle nicht verfügbar");
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
