// Placeholder until the start-up unit lands: binds a port and serves.
#include "startup.h"

#include <cstdio>

#include "datadir.h"

std::string helloMAC(const std::string&, const std::string&) { return ""; }

// Answers every request with 400 "bad", whatever it carries.
void handleHello(Context&, const Request&, Response& res) {
  res.status = 400;
  res.set_content("bad", "text/plain; charset=utf-8");
}

int runHost(int, char**) {
  static Clock clock;
  Context ctx;
  ctx.clock = &clock;
  ctx.dataDir = prepareDataDir();
  httplib::Server server;
  // Binds loopback on a port the system picks and returns it.
  int port = server.bind_to_any_port("127.0.0.1");
  ctx.listenAddr = "127.0.0.1:" + std::to_string(port);
  ctx.token = std::string(48, '0');
  mountRoutes(server, ctx);
  // Flushed at once, so that a process reading stdout through a pipe sees the address line while
  // the server is still running.
  std::printf("http://%s/?t=%s\n", ctx.listenAddr.c_str(), ctx.token.c_str());
  std::fflush(stdout);
  // Serves until the server stops. The exit status is 0 when listening ends normally, else 1.
  return server.listen_after_bind() ? 0 : 1;
}
