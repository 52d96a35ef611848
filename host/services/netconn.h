#pragma once
// A client connection for line-based protocols: TCP with an optional TLS layer (implicit or
// switched on later), where every read and write honours one deadline. Not thread-safe; the
// socket and TLS state are released with the object. Failures carry the message that follows
// the caller's own words ("Zeitüberschreitung", the system's or TLS layer's reason).
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/socket.h"

using Deadline = std::chrono::steady_clock::time_point;

class NetConn {
 public:
  ~NetConn();
  NetConn(const NetConn&) = delete;
  NetConn& operator=(const NetConn&) = delete;

  // Connects to host:port (every resolved address in turn) and, with tls, completes a TLS
  // handshake, all before deadline.
  static Result<std::unique_ptr<NetConn>> open(const std::string& host, int port, bool tls, Deadline deadline);

  void setDeadline(Deadline deadline) { deadline_ = deadline; }

  // Switches to TLS: the server must present a certificate for serverName that chains to the
  // system's trusted roots; TLS 1.2 at least. Unread plain-text input is discarded.
  Status startTLS(const std::string& serverName);

  // One line without its CR LF; fails on end of input, timeout or an overlong line.
  Result<std::string> readLine();
  Status write(std::string_view bytes);

  bool encrypted() const { return ssl_ != nullptr; }
  // True when the peer is this machine (a loopback address).
  bool peerLoopback() const { return loopback_; }

 private:
  NetConn(platform::SocketHandle socket, bool loopback) : socket_(socket), loopback_(loopback) {}
  Status wait(bool forWrite);
  Status sendRaw(std::string_view bytes);
  Status recvRaw(std::string& into);
  Status flushTLS();
  Status feedTLS();
  Status handshake();
  Status fill();

  platform::SocketHandle socket_;
  bool loopback_;
  Deadline deadline_{};
  struct ssl_st* ssl_ = nullptr;
  struct bio_st* tlsIn_ = nullptr;   // owned by ssl_: bytes from the socket for TLS
  struct bio_st* tlsOut_ = nullptr;  // owned by ssl_: TLS bytes waiting for the socket
  std::string buffer_;               // read but not yet returned as lines
};
