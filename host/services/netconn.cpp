/*
 * Carries a line protocol over a socket whose sends and receives may report would-block,
 * optionally through OpenSSL. All socket traffic goes through sendRaw and recvRaw, which wait
 * under the single deadline_. With TLS, OpenSSL reads and writes two memory BIOs: flushTLS sends
 * what it produced and feedTLS hands it the next received chunk. readLine and write work the same
 * way on both kinds of connection, and startTLS can switch an open one over.
 */
#include "services/netconn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace {

constexpr size_t kMaxLine = 65536;  // far above any protocol line; guards against a flooding peer
constexpr size_t kChunk = 16384;

int remainingMs(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

// Waits until the socket is ready or the deadline passes.
Status waitUntil(platform::SocketHandle s, bool forWrite, Deadline deadline) {
  for (;;) {
    int ms = remainingMs(deadline);
    // A default deadline_ lies in the past, so every wait fails at once until setDeadline is
    // called; open sets it only for TLS.
    if (ms <= 0) return failure("Zeitüberschreitung");
    std::error_code ec;
    if (platform::waitSocket(s, forWrite, ms, &ec)) return {};
    if (ec) return systemFailure(ec, "warten");
  }
}

Error connectionClosed() { return failure("Verbindung vom Server geschlossen"); }

// The reason OpenSSL gives for the last failure, with the certificate check's verdict when that
// was the cause.
Error tlsError(SSL* ssl) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  std::string text = reason ? reason : "TLS-Fehler";
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
  ERR_clear_error();
  return failure(text);
}

}  // namespace

NetConn::~NetConn() {
  if (ssl_) SSL_free(ssl_);
  platform::closeSocket(socket_);
}

Result<std::unique_ptr<NetConn>> NetConn::open(const std::string& host, int port, bool tls, Deadline deadline) {
  auto out = platform::connectTcp(host, port, [&](platform::SocketHandle s) { return waitUntil(s, true, deadline); });
  if (!out) return out.error();
  std::unique_ptr<NetConn> conn(new NetConn(out->socket, out->loopback));
  if (tls) {
    // This is set before startTLS because the handshake's reads and writes wait under deadline_;
    // on a plain connection the caller sets it.
    conn->setDeadline(deadline);
    if (Status s = conn->startTLS(host); !s) return s.error();
  }
  return conn;
}

Status NetConn::wait(bool forWrite) { return waitUntil(socket_, forWrite, deadline_); }

Status NetConn::sendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    platform::Transfer t = platform::sendSome(socket_, bytes);
    if (t.error) return systemFailure(t.error, "senden");
    if (t.wouldBlock) {
      if (Status s = wait(true); !s) return s;
      continue;
    }
    bytes.remove_prefix(t.bytes);
  }
  return {};
}

Status NetConn::recvRaw(std::string& into) {
  char buf[kChunk];
  for (;;) {
    platform::Transfer t = platform::receiveSome(socket_, buf, sizeof buf);
    if (t.error) return systemFailure(t.error, "empfangen");
    if (t.wouldBlock) {
      if (Status s = wait(false); !s) return s;
      continue;
    }
    if (t.bytes == 0) return connectionClosed();
    into.append(buf, t.bytes);
    return {};
  }
}

// TLS runs over memory buffers so that all socket I/O stays here, with the deadline and
// without SIGPIPE on a peer that went away.
Status NetConn::flushTLS() {
  char buf[kChunk];
  // This runs after every SSL call, since reads as well as writes can leave records for the
  // server, and it drains all of them before returning.
  while (BIO_ctrl_pending(tlsOut_) > 0) {
    int n = BIO_read(tlsOut_, buf, sizeof buf);
    if (n <= 0) break;
    if (Status s = sendRaw({buf, static_cast<size_t>(n)}); !s) return s;
  }
  return {};
}

Status NetConn::feedTLS() {
  std::string bytes;
  if (Status s = recvRaw(bytes); !s) return s;
  BIO_write(tlsIn_, bytes.data(), static_cast<int>(bytes.size()));
  return {};
}

Status NetConn::handshake() {
  for (;;) {
    ERR_clear_error();
    int rc = SSL_do_handshake(ssl_);
    int why = SSL_get_error(ssl_, rc);
    // The flush comes before the result check so that the last handshake message, or an alert on
    // failure, reaches the server; with memory BIOs writing never blocks, so WANT_READ is the only
    // state that calls for waiting.
    if (Status s = flushTLS(); !s) return s;
    if (rc == 1) return {};
    if (why != SSL_ERROR_WANT_READ) return tlsError(ssl_);
    if (Status s = feedTLS(); !s) return s;
  }
}

Status NetConn::startTLS(const std::string& serverName) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return failure("TLS nicht verfügbar");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(ctx);  // the system's roots; SSL_CERT_FILE/SSL_CERT_DIR apply
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the connection keeps its own reference
  if (!ssl_) return failure("TLS nicht verfügbar");
  // An IP literal is matched against the certificate's IP entries and sent without SNI, which
  // carries only names; a host name is sent as SNI and matched against the certificate's names.
  if (platform::isIpLiteral(serverName)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), serverName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, serverName.c_str());
    SSL_set1_host(ssl_, serverName.c_str());
  }
  tlsIn_ = BIO_new(BIO_s_mem());
  tlsOut_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_, tlsIn_, tlsOut_);
  SSL_set_connect_state(ssl_);
  // Plain bytes buffered before the switch are dropped, so nothing received unencrypted is read as
  // if it came over TLS.
  buffer_.clear();
  return handshake();
}

Status NetConn::fill() {
  if (!ssl_) return recvRaw(buffer_);
  char buf[kChunk];
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(ssl_, buf, sizeof buf);
    int why = SSL_get_error(ssl_, n);
    if (Status s = flushTLS(); !s) return s;
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      return {};
    }
    // SSL_ERROR_ZERO_RETURN is the server's orderly TLS close, reported like a closed socket.
    if (why == SSL_ERROR_ZERO_RETURN) return connectionClosed();
    if (why != SSL_ERROR_WANT_READ) return tlsError(ssl_);
    if (Status s = feedTLS(); !s) return s;
  }
}

Result<std::string> NetConn::readLine() {
  // Example: with "250 OK\r\n334" buffered, "250 OK" is returned and "334" stays; a lone LF also
  // ends a line, and scanned keeps bytes already searched from being searched again.
  size_t scanned = 0;
  for (;;) {
    size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, lf + 1);
      return line;
    }
    // This is checked only when no LF was found, so the buffer may reach kMaxLine plus one chunk
    // before the line is refused.
    if (buffer_.size() > kMaxLine) return failure("Antwortzeile zu lang");
    scanned = buffer_.size();
    if (Status s = fill(); !s) return s.error();
  }
}

Status NetConn::write(std::string_view bytes) {
  if (!ssl_) return sendRaw(bytes);
  while (!bytes.empty()) {
    size_t take = std::min(bytes.size(), kChunk);
    ERR_clear_error();
    int n = SSL_write(ssl_, bytes.data(), static_cast<int>(take));
    int why = SSL_get_error(ssl_, n);
    if (Status s = flushTLS(); !s) return s;
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (why == SSL_ERROR_WANT_READ) {
      if (Status s = feedTLS(); !s) return s;
    } else {
      return tlsError(ssl_);
    }
  }
  return {};
}
