#include "services/sealedpage.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/random.h"
#include "net/server.h"

struct SealedPage::Server {
  HostServer http{Timing{}};
  std::atomic<bool> ended{false};
  std::thread serving;
  ~Server() {
    http.stop();
    if (serving.joinable()) serving.join();
  }
};

SealedPage::SealedPage(std::unique_ptr<Server> server, std::string url)
    : server_(std::move(server)), url_(std::move(url)) {}

SealedPage::~SealedPage() = default;

Result<std::unique_ptr<SealedPage>> SealedPage::serve(std::string html) {
  auto server = std::make_unique<Server>();
  std::string path = "/" + randomHex(16) + "/dokument.html";
  server->http.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", kSealedPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, "text/html; charset=utf-8");
  });
  auto port = server->http.listenLoopback(0);
  if (!port) return port.error();
  server->serving = std::thread([s = server.get()] {
    (void)s->http.listen_after_bind();
    s->ended = true;
  });
  // The library's stop() ends only a server that already runs: a page dropped at once (the
  // browser did not start) would otherwise wait for its server forever, holding the PDF lock.
  while (!server->http.is_running() && !server->ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string url = "http://127.0.0.1:" + std::to_string(*port) + path;
  return std::unique_ptr<SealedPage>(new SealedPage(std::move(server), std::move(url)));
}
