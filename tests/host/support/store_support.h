#pragma once
// Helpers for the company store's unit tests: a settable clock, a fixture with its own data
// directory, and a P-256 key that signs requests as the browser application does.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/base64.h"
#include "base/sha256.h"
#include "app/context.h"
#include "net/answer.h"
#include "support/tempdir.h"
#include "store/writekey.h"

class FakeClock : public Clock {
 public:
  Time now() const override { return t; }
  Time t = Time(std::chrono::seconds(1'767'225'600));  // 2026-01-01T00:00:00Z
};

inline std::string base64Text(const std::string& bytes, bool url) {
  std::string out = base64Encode(bytes);
  if (url) {
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

class TestKey {
 public:
  TestKey() : pkey_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
  ~TestKey() { EVP_PKEY_free(pkey_); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  JwkPub pub() const { return {coordinate(OSSL_PKEY_PARAM_EC_PUB_X), coordinate(OSSL_PKEY_PARAM_EC_PUB_Y)}; }

  // Standard base64 of the raw r||s signature over text.
  std::string sign(const std::string& text) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey_);
    EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string der(len, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &len,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(md);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    std::string raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return base64Text(raw, false);
  }

  // A request to method/uri carrying content, signed with a time stamp at ts.
  httplib::Request request(const std::string& method, const std::string& uri, const std::string& content, Time ts) const {
    httplib::Request req;
    req.method = method;
    req.target = uri;
    std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(ts.time_since_epoch()).count());
    req.set_header("X-QD-Ts", stamp);
    req.set_header("X-QD-Sig", sign(canonicalText(method, uri, stamp, sha256Hex(content))));
    return req;
  }

 private:
  std::string coordinate(const char* name) const {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(pkey_, name, &bn);
    std::string bytes(32, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(bytes.data()), 32);
    BN_free(bn);
    return base64Text(bytes, true);
  }
  EVP_PKEY* pkey_;
};

// A data directory of its own and a settable clock, wired into a Context.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    ctx.clock = &clock;
    ctx.dataDir = dir.path();
  }
  TempDir dir;
  FakeClock clock;
  Context ctx;
};
