#pragma once
// The host's HTTP server: cpp-httplib's request parsing and routing, with our own handling of
// each connection. The library only limits every single read; here a request's header gets one
// total time limit and a size limit, its body and its answer must keep moving (no pause longer
// than Timing::transferStall, no body slower than kMinBodyRate), and bodies are framed strictly.
// Each connection is served in a thread of its own, at most kMaxConnections at once, and kept
// alive for as many requests as the client sends.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/result.h"

// Header size limit: what browsers send fits many times over.
inline constexpr size_t kHeaderMax = (1u << 20) + 4096;
// Connections served at once. A newcomer beyond it takes the place of the connection that has
// waited longest without a request that passed the token check (a slow or idle client, or one
// being refused); when every place holds such a request, the newcomer is answered 503.
inline constexpr size_t kMaxConnections = 128;
// A body must arrive at this average rate (bytes per second) once its first stall limit passed.
inline constexpr uint64_t kMinBodyRate = 16 * 1024;

class HostServer : public httplib::Server {
 public:
  explicit HostServer(const Timing& timing);
  ~HostServer() override;
  // Listens on 127.0.0.1:port (0: a port the system picks); the bound port.
  Result<int> listenLoopback(int port);

  struct Admission;  // the connections being served

 private:
  bool process_and_close_socket(socket_t sock) override;
  Timing timing_;
  std::unique_ptr<Admission> admission_;
};

// How a request's body is framed, read from its Content-Length and Transfer-Encoding headers.
struct Framing {
  enum Kind { None, Length, Chunked } kind = None;
  uint64_t length = 0;
  // When not 0, the body cannot be read and the request is answered with this status: 400 for
  // framing that is malformed or ambiguous (two lengths, a length beside a transfer coding, a
  // length that is not plain digits), 501 for a transfer coding other than chunked.
  int refusal = 0;
};
Framing bodyFraming(const httplib::Request& req);

// What a handler may ask of the connection its request came on, from the thread serving it
// (each connection is served by a thread of its own, and its handlers run there).

// Reads the body of the request being served, as framed, passing each piece to sink (a false
// from sink stops the reading). Chunked bodies must follow the grammar exactly: hex digits
// only, no "0x", no blanks, CR LF after the size and after every chunk. False when the body did
// not arrive whole and well framed; the connection then closes after the answer.
bool readRequestBody(const Framing& framing, const std::function<bool(const char*, size_t)>& sink);

// Closes the connection once this request is answered; what is left of its body is never read.
void closeAfterAnswer();

// The request passed the token check: its connection keeps its place when room is needed.
void markTrusted();
