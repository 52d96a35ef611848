#include "net/handshake.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <future>
#include <memory>
#include <thread>

#include "base/hex.h"
#include "base/random.h"
#include "net/session.h"
#include "base/text.h"

namespace {

// Shared by client and responder; changing it breaks the handshake with hosts already running.
constexpr std::string_view kHelloPrefix = "QUENDRA-HELLO-1:";
constexpr size_t kAnswerMax = 256;

// The body of GET /hello?n=nonce (at most kAnswerMax bytes); nothing when no answer came.
std::optional<std::string> askHello(int port, const std::string& nonce, Millis limit) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(limit);
  cli.set_read_timeout(limit);
  cli.set_write_timeout(limit);
  cli.set_keep_alive(false);
  std::string body;
  httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)}};
  auto res = cli.Get("/hello?n=" + nonce, headers, [&](const char* data, size_t n) {
    body.append(data, std::min(n, kAnswerMax - body.size()));
    return body.size() < kAnswerMax;
  });
  if (!res && res.error() != httplib::Error::Canceled) return std::nullopt;
  return body;
}

}  // namespace

std::string helloMAC(const std::string& key, const std::string& nonce) {
  std::string msg(kHelloPrefix);
  msg += nonce;
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, sizeof mac, &len)) {
    return "";
  }
  return hexLower({reinterpret_cast<const char*>(mac), len});
}

void handleHello(Context& ctx, const Request& req, Response& res) {
  std::string n = req.has_param("n") ? req.get_param_value("n") : "";
  if (n.size() != 32) {
    res.status = 400;
    res.set_content("bad", "text/plain; charset=utf-8");
    return;
  }
  res.status = 200;
  res.set_content(helloMAC(ctx.token, n), "text/plain; charset=utf-8");
}

bool genuine(int port, const std::string& token, Millis limit) {
  std::string nonce = randomHex(16);
  // The client's own time limits apply per step; the whole exchange gets limit by waiting on a
  // thread that may outlive this call (it then ends on its own per-step limits).
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  std::thread([answer, port, nonce, limit] { answer->set_value(askHello(port, nonce, limit)); }).detach();
  if (future.wait_for(limit) != std::future_status::ready) return false;
  auto body = future.get();
  if (!body) return false;
  std::string got = trimSpace(*body);
  std::string want = helloMAC(token, nonce);
  return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}
