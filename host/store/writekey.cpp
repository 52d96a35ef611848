#include "store/writekey.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "app/log.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/number.h"
#include "net/ids.h"
#include "platform/file.h"
#include "store/envelope.h"

namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

constexpr auto kWindow = std::chrono::seconds(300);
constexpr auto kReplayMemory = std::chrono::seconds(600);

// The public key for pub, or nothing when a coordinate is not 32 bytes or the point is off P-256.
PKey key(const JwkPub& pub) {
  auto x = base64UrlDecode(pub.x);
  auto y = base64UrlDecode(pub.y);
  if (!x || !y || x->size() != 32 || y->size() != 32) return nullptr;
  std::string point = "\x04" + *x + *y;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) <= 0)
    return nullptr;
  PKey pkey(raw);
  PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return pkey;
}

// WebCrypto signs as raw r||s; OpenSSL verifies DER.
std::string derSignature(const std::string& raw) {
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

bool verifyRaw(EVP_PKEY* pkey, const std::string& text, const std::string& raw) {
  std::string der = derSignature(raw);
  MdCtx md(EVP_MD_CTX_new());
  return !der.empty() && md &&
         EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
         EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

std::optional<Time> timestamp(const std::string& text) {
  auto ms = parseInteger<long long>(text);
  if (!ms) return std::nullopt;
  auto whole = timeFromSeconds(*ms / 1000);
  if (!whole) return std::nullopt;
  return *whole + std::chrono::milliseconds(*ms % 1000);
}

// The signature as the replay cache knows it: r and the lower of s and n - s. ECDSA accepts both
// (r, s) and (r, n - s) for the same text, so the twin of a captured signature is the same entry.
std::string replayKey(const std::string& raw) {
  static const BIGNUM* order = [] {
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    return n;
  }();
  using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
  Bn s(BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
  Bn twin(BN_new());
  std::string key = raw;
  if (s && twin && BN_sub(twin.get(), order, s.get()) == 1 && BN_cmp(twin.get(), s.get()) < 0)
    BN_bn2binpad(twin.get(), reinterpret_cast<unsigned char*>(key.data()) + 32, 32);
  return key;
}

// Remembers the signature as accepted now; false when it was accepted within the last ten minutes.
bool firstUse(Context& ctx, const std::string& raw, Time now) {
  std::lock_guard lock(ctx.replayMu);
  std::erase_if(ctx.replay, [&](const auto& e) { return now - e.second > kReplayMemory; });
  return ctx.replay.emplace(replayKey(raw), now).second;
}

constexpr const char* kPin = "writer.json";
constexpr const char* kStagedPin = "writer.pending.json";

// A pin file that reads, parses and has a non-empty x.
std::optional<JwkPub> readPinFile(const std::filesystem::path& file) {
  auto text = readFile(file);
  if (!text) return std::nullopt;
  Json j = Json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto field = [&](const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  JwkPub pub{field("x"), field("y")};
  if (pub.x.empty()) return std::nullopt;
  return pub;
}

// True when the stored document of folder carries pub as its write key.
bool documentCarries(const std::filesystem::path& folder, const JwkPub& pub) {
  auto doc = readFile(folder / "daten.json");
  return doc && readEnvelope(*doc).pub == pub;
}

}  // namespace

bool validKey(const JwkPub& pub) { return key(pub) != nullptr; }

std::optional<JwkPub> loadPin(const std::filesystem::path& folder) {
  // A save that moved the pin and stored its document, but was cut off before the pin was
  // renamed into place: the staged key is the pin.
  if (auto staged = readPinFile(folder / kStagedPin); staged && documentCarries(folder, *staged)) return staged;
  return readPinFile(folder / kPin);
}

Status stagePin(const std::filesystem::path& folder, const JwkPub& pub) {
  return writeFileAtomic(folder / kStagedPin, jsonText(Json{{"x", pub.x}, {"y", pub.y}}));
}

Status commitPin(const std::filesystem::path& folder) {
  if (Status moved = platform::replace(folder / kStagedPin, folder / kPin); !moved) return moved;
  return platform::syncFolder(folder);
}

Status dropStagedPin(const std::filesystem::path& folder) {
  Status gone = platform::removeFile(folder / kStagedPin);
  if (!gone && gone.error().code == std::errc::no_such_file_or_directory) return {};
  return gone;
}

Status settlePin(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / kStagedPin, ec)) return {};
  auto staged = readPinFile(folder / kStagedPin);
  if (staged && documentCarries(folder, *staged)) return commitPin(folder);
  return dropStagedPin(folder);
}

std::string canonicalText(const std::string& method, const std::string& uri, const std::string& ts,
                          std::string_view bodyHash) {
  return method + "\n" + uri + "\n" + ts + "\n" + std::string(bodyHash);
}

bool verifySigned(Context& ctx, const Request& req, std::string_view bodyHash, const JwkPub& pub) {
  PKey pkey = key(pub);
  if (!pkey) return false;
  std::string ts = req.get_header_value("X-QD-Ts");
  auto when = timestamp(ts);
  if (!when) return false;
  Time now = ctx.clock->now();
  if (now - *when > kWindow || *when - now > kWindow) return false;
  std::string sigText = req.get_header_value("X-QD-Sig");
  auto raw = base64Decode(sigText);
  if (!raw || raw->size() != 64) return false;
  if (!verifyRaw(pkey.get(), canonicalText(req.method, req.target, ts, bodyHash), *raw)) return false;
  return firstUse(ctx, *raw, now);
}

bool requireWriter(Context& ctx, const std::filesystem::path& folder, const Request& req,
                   std::string_view bodyHash) {
  auto pin = loadPin(folder);
  return !pin || verifySigned(ctx, req, bodyHash, *pin);
}

bool checkDataWrite(Context& ctx, const std::filesystem::path& folder, const Request& req,
                    std::string_view bodyHash, const std::optional<JwkPub>& docKey,
                    std::optional<JwkPub>& newPin) {
  newPin.reset();
  if (auto pin = loadPin(folder)) {
    if (!verifySigned(ctx, req, bodyHash, *pin) || !docKey) return false;
    if (*docKey == *pin) return true;
    // A new pin must be a usable key: an empty or broken one would unpin the company.
    if (!validKey(*docKey)) return false;
    newPin = docKey;
    return true;
  }
  if (!docKey) return true;
  if (!verifySigned(ctx, req, bodyHash, *docKey)) return false;
  newPin = docKey;
  return true;
}

bool writerFor(Context& ctx, const Request& req, std::string_view bodyHash) {
  std::string m = req.has_param("m") ? req.get_param_value("m") : "";
  std::lock_guard lock(ctx.storeMu);
  if (isCompanyId(m)) return requireWriter(ctx, ctx.company(m), req, bodyHash);
  // A company folder that cannot be listed might hold a pin: refused.
  auto folders = listFolder(ctx.companies());
  if (!folders) {
    logFailure("Schreibrecht nicht prüfbar", folders.error());
    return false;
  }
  for (const auto& folder : *folders) {
    if (loadPin(folder)) return false;
  }
  return true;
}
