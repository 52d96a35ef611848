#include "net/gate.h"

#include <openssl/crypto.h>

#include <string_view>

#include "base/mediatype.h"
#include "base/number.h"
#include "base/sha256.h"
#include "net/answer.h"
#include "net/handshake.h"
#include "net/info.h"
#include "net/webfiles.h"
#include "platform/system.h"
#include "services/mail.h"
#include "services/pdf.h"
#include "store/data.h"
#include "store/registry.h"
#include "store/seals.h"

namespace {

// The fonts come from the host itself (css/fonts.css), so no style or font source lies outside.
const char* kPolicy =
    "default-src 'self'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' data: blob:; "
    "connect-src 'self'; frame-src 'self' blob:; object-src 'self' blob:; "
    "worker-src 'self' blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void plain(Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// Outer gate: the request must be addressed to our listen address, and writes must come from
// our own origin. Returns false when it answered the request itself.
bool guard(const Context& ctx, const Request& req, Response& res) {
  if (req.get_header_value("Host") != ctx.listenAddr) {
    plain(res, 403, "forbidden");
    return false;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin != "http://" + ctx.listenAddr) {
      plain(res, 403, "forbidden");
      return false;
    }
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy", kPolicy);
  return true;
}

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void touch(Context& ctx) {
  std::lock_guard lock(ctx.storeMu);
  ctx.lastActivity = ctx.clock->elapsed();
}

struct Route {
  const char* path;
  bool subtree;
  Handler handler;
};

// The inner route table. Paths match exactly unless subtree is set.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"/api/info", false, handleInfo},
      {"/api/ping", false, handlePing},
      {"/api/data", false, handleData},
      {"/api/mail", false, handleMail},
      {"/api/mandanten", false, handleMandanten},
      {"/api/mandanten/papierkorb", false, handleTrash},
      {"/api/pdf", false, handlePDF},
      {"/api/seal", false, handleSeal},
  };
  return table;
}

void dispatchApi(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  if (!sameSecret(req.get_header_value("X-QD-Token"), ctx.token)) {
    plain(res, 401, "Sitzung ungültig – bitte Quendra neu starten.");
    return;
  }
  touch(ctx);
  for (const Route& r : routes()) {
    bool hit = r.subtree ? req.path.starts_with(r.path) : req.path == r.path;
    if (hit) return r.handler(ctx, req, res, body);
  }
  plain(res, 404, "Nicht gefunden.");
}

void serveFile(const Request& req, Response& res) {
  std::string_view path = req.path;
  if (path == "/") path = "/index.html";
  path.remove_prefix(1);
  for (const WebFile& f : webFiles()) {
    if (f.path == path) {
      res.status = 200;
      res.set_content(f.bytes.data(), f.bytes.size(), std::string(mediaType(path)).c_str());
      return;
    }
  }
  plain(res, 404, "Nicht gefunden.");
}

// Body of a request whose handler was registered without a content reader (GET, HEAD, OPTIONS).
class NoBody : public BodyReader {
 public:
  NoBody() { body_.sha256 = sha256Hex(""); }
  const Body& read(size_t) override { return body_; }

 private:
  Body body_;
};

// Body read through httplib's content reader. The whole body is always consumed (bytes past the
// limit are discarded), so the connection stays in step for the next request. It is hashed as it
// arrives, for a signature check: on a large document that overlaps the client's sending, and no
// lock is held meanwhile.
class StreamBody : public BodyReader {
 public:
  StreamBody(const Request& req, const httplib::ContentReader& reader) : req_(req), reader_(reader) {}
  const Body& read(size_t limit) override {
    if (done_) return body_;
    done_ = true;
    // Reserve once from Content-Length so a large body is held in memory once, without regrowth.
    size_t announced = parseInteger<size_t>(req_.get_header_value("Content-Length")).value_or(0);
    body_.bytes.reserve(std::min(announced, limit));
    platform::adviseLargeBuffer(body_.bytes.data(), body_.bytes.capacity());
    Sha256 hash;
    bool ok = reader_([&](const char* data, size_t n) {
      size_t take = std::min(n, limit - body_.bytes.size());
      body_.bytes.append(data, take);
      hash.update({data, take});
      if (take < n) body_.overLimit = true;
      return true;
    });
    if (!ok) body_.failed = true;
    body_.sha256 = hash.hex();
    return body_;
  }
  void drain() { read(0); }

 private:
  const Request& req_;
  const httplib::ContentReader& reader_;
  Body body_;
  bool done_ = false;
};

void dispatch(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  if (!guard(ctx, req, res)) return;
  if (req.path == "/hello") return handleHello(ctx, req, res);
  if (req.path.starts_with("/api/")) return dispatchApi(ctx, req, res, body);
  serveFile(req, res);
}

}  // namespace

void mountRoutes(httplib::Server& server, Context& ctx) {
  auto plainHandler = [&ctx](const Request& req, Response& res) {
    NoBody body;
    dispatch(ctx, req, res, body);
  };
  auto readerHandler = [&ctx](const Request& req, Response& res, const httplib::ContentReader& reader) {
    // A write without Content-Length or Transfer-Encoding has an empty body. The library would
    // instead read it until the client closes, and the answer would never come.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      NoBody body;
      return dispatch(ctx, req, res, body);
    }
    StreamBody body(req, reader);
    dispatch(ctx, req, res, body);
    body.drain();
  };
  // A handler that throws (out of memory, a failing random source) answers 500 with the reason,
  // which is logged, instead of the library's bare 500.
  server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr thrown) {
    std::string why = "unbekannter Fehler";
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
    }
    answerError(res, 500, Error{why, req.method + " " + req.path + ": " + why, {}});
  });
  server.Get(".*", plainHandler);
  server.Options(".*", plainHandler);
  server.Post(".*", readerHandler);
  server.Put(".*", readerHandler);
  server.Patch(".*", readerHandler);
  server.Delete(".*", readerHandler);
}
