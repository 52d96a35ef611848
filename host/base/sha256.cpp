/*
 * Wraps an OpenSSL EVP digest context for SHA-256: the constructor starts it, update feeds bytes,
 * and hex finalizes and encodes the digest. sha256Hex runs all three once.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/hex.h"

// Kept behind a unique_ptr so the header needs no OpenSSL include; the destructor frees the
// context.
struct Sha256::State {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->md, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->md, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->md, md, &len);
  return hexLower({reinterpret_cast<const char*>(md), len});
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex();
}
