#include "services/netconn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/fsutil.h"

namespace {

constexpr size_t kMaxLine = 65536;  // far above any protocol line; guards against a flooding peer
constexpr size_t kChunk = 16384;

std::string sysError(int err) { return errorText({err, std::generic_category()}); }

bool isLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

int remainingMs(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

// Waits until fd is ready for events or the deadline passes.
bool waitFd(int fd, short events, Deadline deadline, std::string& error) {
  for (;;) {
    int ms = remainingMs(deadline);
    if (ms <= 0) {
      error = "Zeitüberschreitung";
      return false;
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      error = sysError(errno);
      return false;
    }
  }
}

// One non-blocking connection attempt, finished within the deadline. Returns the socket or -1.
int connectOne(const addrinfo* ai, Deadline deadline, std::string& error) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    error = sysError(errno);
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = sysError(errno);
      ::close(fd);
      return -1;
    }
    if (!waitFd(fd, POLLOUT, deadline, error)) {
      ::close(fd);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      error = sysError(err);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// The reason OpenSSL gives for the last failure, with the certificate check's verdict when that
// was the cause.
std::string tlsError(SSL* ssl) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  std::string text = reason ? reason : "TLS-Fehler";
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
  ERR_clear_error();
  return text;
}

bool isIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

NetConn::~NetConn() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

std::unique_ptr<NetConn> NetConn::open(const std::string& host, int port, bool tls,
                                       Deadline deadline, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    error = rc == EAI_SYSTEM ? sysError(errno) : ::gai_strerror(rc);
    return nullptr;
  }
  std::unique_ptr<NetConn> conn;
  for (const addrinfo* ai = list; ai && !conn; ai = ai->ai_next) {
    int fd = connectOne(ai, deadline, error);
    if (fd >= 0) conn.reset(new NetConn(fd, isLoopback(ai->ai_addr)));
  }
  ::freeaddrinfo(list);
  if (!conn) return nullptr;
  if (tls) {
    conn->setDeadline(deadline);
    if (!conn->startTLS(host, error)) return nullptr;
  }
  return conn;
}

bool NetConn::wait(short events, std::string& error) { return waitFd(fd_, events, deadline_, error); }

bool NetConn::sendRaw(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait(POLLOUT, error)) return false;
    } else if (errno != EINTR) {
      error = sysError(errno);
      return false;
    }
  }
  return true;
}

bool NetConn::recvRaw(std::string& into, std::string& error) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) {
      error = "Verbindung vom Server geschlossen";
      return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait(POLLIN, error)) return false;
    } else if (errno != EINTR) {
      error = sysError(errno);
      return false;
    }
  }
}

// TLS runs over memory buffers so that all socket I/O stays here, with the deadline and
// without SIGPIPE on a peer that went away.
bool NetConn::flushTLS(std::string& error) {
  char buf[kChunk];
  while (BIO_ctrl_pending(tlsOut_) > 0) {
    int n = BIO_read(tlsOut_, buf, sizeof buf);
    if (n <= 0) break;
    if (!sendRaw({buf, static_cast<size_t>(n)}, error)) return false;
  }
  return true;
}

bool NetConn::feedTLS(std::string& error) {
  std::string bytes;
  if (!recvRaw(bytes, error)) return false;
  BIO_write(tlsIn_, bytes.data(), static_cast<int>(bytes.size()));
  return true;
}

bool NetConn::handshake(std::string& error) {
  for (;;) {
    ERR_clear_error();
    int rc = SSL_do_handshake(ssl_);
    int why = SSL_get_error(ssl_, rc);
    if (!flushTLS(error)) return false;
    if (rc == 1) return true;
    if (why != SSL_ERROR_WANT_READ) {
      error = tlsError(ssl_);
      return false;
    }
    if (!feedTLS(error)) return false;
  }
}

bool NetConn::startTLS(const std::string& serverName, std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = "TLS nicht verfügbar";
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(ctx);  // the system's roots; SSL_CERT_FILE/SSL_CERT_DIR apply
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the connection keeps its own reference
  if (!ssl_) {
    error = "TLS nicht verfügbar";
    return false;
  }
  if (isIPLiteral(serverName)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), serverName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, serverName.c_str());
    SSL_set1_host(ssl_, serverName.c_str());
  }
  tlsIn_ = BIO_new(BIO_s_mem());
  tlsOut_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_, tlsIn_, tlsOut_);
  SSL_set_connect_state(ssl_);
  buffer_.clear();
  return handshake(error);
}

bool NetConn::fill(std::string& error) {
  if (!ssl_) return recvRaw(buffer_, error);
  char buf[kChunk];
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(ssl_, buf, sizeof buf);
    int why = SSL_get_error(ssl_, n);
    if (!flushTLS(error)) return false;
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (why == SSL_ERROR_ZERO_RETURN) {
      error = "Verbindung vom Server geschlossen";
      return false;
    }
    if (why != SSL_ERROR_WANT_READ) {
      error = tlsError(ssl_);
      return false;
    }
    if (!feedTLS(error)) return false;
  }
}

bool NetConn::readLine(std::string& line, std::string& error) {
  size_t scanned = 0;
  for (;;) {
    size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      line.assign(buffer_, 0, end);
      buffer_.erase(0, lf + 1);
      return true;
    }
    if (buffer_.size() > kMaxLine) {
      error = "Antwortzeile zu lang";
      return false;
    }
    scanned = buffer_.size();
    if (!fill(error)) return false;
  }
}

bool NetConn::write(std::string_view bytes, std::string& error) {
  if (!ssl_) return sendRaw(bytes, error);
  while (!bytes.empty()) {
    size_t take = std::min(bytes.size(), kChunk);
    ERR_clear_error();
    int n = SSL_write(ssl_, bytes.data(), static_cast<int>(take));
    int why = SSL_get_error(ssl_, n);
    if (!flushTLS(error)) return false;
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (why == SSL_ERROR_WANT_READ) {
      if (!feedTLS(error)) return false;
    } else {
      error = tlsError(ssl_);
      return false;
    }
  }
  return true;
}
