#pragma once
// A client connection for line-based protocols: TCP with an optional TLS layer (implicit or
// switched on later), where every read and write honours one deadline. Not thread-safe; the
// socket and TLS state are released with the object.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"

using Deadline = std::chrono::steady_clock::time_point;

class NetConn {
 public:
  ~NetConn();
  NetConn(const NetConn&) = delete;
  NetConn& operator=(const NetConn&) = delete;

  // Connects to host:port (every resolved address in turn) and, with tls, completes a TLS
  // handshake, all before deadline. Nothing and error set on failure.
  static std::unique_ptr<NetConn> open(const std::string& host, int port, bool tls,
                                       Deadline deadline, std::string& error);

  void setDeadline(Deadline deadline) { deadline_ = deadline; }

  // Switches to TLS: the server must present a certificate for serverName that chains to the
  // system's trusted roots; TLS 1.2 at least. Unread plain-text input is discarded.
  bool startTLS(const std::string& serverName, std::string& error);

  // One line without its CR LF. False with error on end of input, timeout or an overlong line.
  bool readLine(std::string& line, std::string& error);
  bool write(std::string_view bytes, std::string& error);

  bool encrypted() const { return ssl_ != nullptr; }
  // True when the peer is this machine (a loopback address).
  bool peerLoopback() const { return loopback_; }

 private:
  NetConn(int fd, bool loopback) : fd_(fd), loopback_(loopback) {}
  bool wait(short events, std::string& error);
  bool sendRaw(std::string_view bytes, std::string& error);
  bool recvRaw(std::string& into, std::string& error);
  bool flushTLS(std::string& error);
  bool feedTLS(std::string& error);
  bool handshake(std::string& error);
  bool fill(std::string& error);

  int fd_;
  bool loopback_;
  Deadline deadline_{};
  struct ssl_st* ssl_ = nullptr;
  struct bio_st* tlsIn_ = nullptr;   // owned by ssl_: bytes from the socket for TLS
  struct bio_st* tlsOut_ = nullptr;  // owned by ssl_: TLS bytes waiting for the socket
  std::string buffer_;               // read but not yet returned as lines
};
