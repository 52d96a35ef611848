#include "base/random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "base/hex.h"

std::string randomHex(size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    // Without a working random source there is no safe token; the start must not go on.
    throw std::runtime_error("Zufallsquelle nicht verfügbar");
  }
  return hexLower(bytes);
}
