#pragma once
// SHA-256 as 64 lowercase hex digits, of bytes at hand or of bytes as they arrive.
#include <memory>
#include <string>
#include <string_view>

std::string sha256Hex(std::string_view bytes);

// Hashes a stream piece by piece, so a request body is hashed while it is received.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest of everything given; the hash is finished afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
