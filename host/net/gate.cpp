#include "net/gate.h"

#include <openssl/crypto.h>

#include <string_view>

#include "app/watchdog.h"
#include "base/mediatype.h"
#include "base/number.h"
#include "base/sha256.h"
#include "net/answer.h"
#include "net/handshake.h"
#include "net/info.h"
#include "net/server.h"
#include "net/webfiles.h"
#include "platform/system.h"
#include "services/mail.h"
#include "services/pdf.h"
#include "store/backupdir.h"
#include "store/data.h"
#include "store/receipts.h"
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

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Answers a request refused before its body was read; the connection closes after the answer,
// so the body is never read: a refused client cannot keep a connection busy with it.
bool refused(Response& res, int status, const std::string& text) {
  plain(res, status, text);
  res.set_header("Connection", "close");
  closeAfterAnswer();
  return true;
}

// The headers of every answer past the gate.
void securityHeaders(Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy", kPolicy);
}

bool servedMethod(const std::string& m) {
  for (const char* served : {"GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH", "DELETE"}) {
    if (m == served) return true;
  }
  return false;
}

// Everything a request must pass before its body is read: a method and body framing the server
// reads; the outer gate (exactly one Host header, naming our listen address; on writes no
// Origin but our own); under /api/ the session token. True when it answered the request itself.
bool refuse(const Context& ctx, const Request& req, Response& res) {
  Framing framing = bodyFraming(req);
  if (framing.refusal == 501) return refused(res, 501, "not implemented");
  if (framing.refusal || !servedMethod(req.method) || req.get_header_value_count("Host") > 1)
    return refused(res, 400, "bad request");
  if (req.get_header_value("Host") != ctx.listenAddr) return refused(res, 403, "forbidden");
  if (req.method != "GET" && req.method != "HEAD") {
    std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin != "http://" + ctx.listenAddr) return refused(res, 403, "forbidden");
  }
  if (req.path.starts_with("/api/") && !sameSecret(req.get_header_value("X-QD-Token"), ctx.token)) {
    securityHeaders(res);  // past the gate, refused by the token check
    return refused(res, 401, "Sitzung ungültig – bitte Quendra neu starten.");
  }
  return false;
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
      {"/api/backupdir", false, handleBackupDir},
      {"/api/data", false, handleData},
      {"/api/files/", true, handleFiles},
      {"/api/mail", false, handleMail},
      {"/api/mandanten", false, handleMandanten},
      {"/api/mandanten/papierkorb", false, handleTrash},
      {"/api/pdf", false, handlePDF},
      {"/api/seal", false, handleSeal},
  };
  return table;
}

void dispatchApi(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  recordActivity(ctx);
  markTrusted();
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

// Body read from the connection as framed. The whole body is always consumed (bytes past the
// limit are discarded), so the connection stays in step for the next request. It is hashed as it
// arrives, for a signature check: on a large document that overlaps the client's sending, and no
// lock is held meanwhile.
class StreamBody : public BodyReader {
 public:
  StreamBody(const Request& req, const Framing& framing) : req_(req), framing_(framing) {}
  const Body& read(size_t limit) override {
    if (done_) return body_;
    done_ = true;
    // Reserve once from Content-Length so a large body is held in memory once, without regrowth.
    size_t announced = parseInteger<size_t>(req_.get_header_value("Content-Length")).value_or(0);
    body_.bytes.reserve(std::min(announced, limit));
    platform::adviseLargeBuffer(body_.bytes.data(), body_.bytes.capacity());
    Sha256 hash;
    bool ok = readRequestBody(framing_, [&](const char* data, size_t n) {
      size_t take = std::min(n, limit - body_.bytes.size());
      body_.bytes.append(data, take);
      hash.update({data, take});
      if (take < n) body_.overLimit = true;
      return true;
    });
    // A body that did not arrive whole is no body: no handler acts on part of one.
    if (!ok) {
      body_.failed = true;
      body_.bytes.clear();
    }
    body_.sha256 = hash.hex();
    return body_;
  }
  void drain() { read(0); }

 private:
  const Request& req_;
  Framing framing_;
  Body body_;
  bool done_ = false;
};

void dispatch(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  securityHeaders(res);
  if (req.path == "/hello") return handleHello(ctx, req, res);
  if (req.path.starts_with("/api/")) return dispatchApi(ctx, req, res, body);
  serveFile(req, res);
}

}  // namespace

void mountRoutes(httplib::Server& server, Context& ctx) {
  // Refusals come first, before the library reads anything past the header, and also when the
  // client waits for "100 Continue" before it sends the body.
  server.set_pre_routing_handler([&ctx](const Request& req, Response& res) {
    return refuse(ctx, req, res) ? httplib::Server::HandlerResponse::Handled
                                 : httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_expect_100_continue_handler([&ctx](const Request& req, Response& res) {
    return refuse(ctx, req, res) ? res.status : 100;
  });
  // An answer that closes its connection does not announce keep-alive as well.
  server.set_post_routing_handler([](const Request&, Response& res) {
    if (res.get_header_value("Connection") == "close") res.headers.erase("Keep-Alive");
  });
  auto plainHandler = [&ctx](const Request& req, Response& res) {
    // A body on a GET, HEAD or OPTIONS is never read: the connection closes after the answer.
    if (bodyFraming(req).kind != Framing::None) closeAfterAnswer();
    NoBody body;
    dispatch(ctx, req, res, body);
  };
  auto readerHandler = [&ctx](const Request& req, Response& res, const httplib::ContentReader&) {
    StreamBody body(req, bodyFraming(req));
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
