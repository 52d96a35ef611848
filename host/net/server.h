#pragma once
// The host's HTTP server: cpp-httplib's request parsing and routing, with our own handling of
// each connection. The library only limits every single read; here a request's header gets one
// total time limit and a size limit, the body and the answer none. Each connection is served in
// a thread of its own and kept alive for as many requests as the client sends.
#include <httplib.h>

#include <string>

#include "base/clock.h"
#include "base/result.h"

// Header size limit: what browsers send fits many times over.
inline constexpr size_t kHeaderMax = (1u << 20) + 4096;

class HostServer : public httplib::Server {
 public:
  explicit HostServer(Millis headerLimit);
  // Listens on 127.0.0.1:port (0: a port the system picks); the bound port.
  Result<int> listenLoopback(int port);

 private:
  bool process_and_close_socket(socket_t sock) override;
  Millis headerLimit_;
};
