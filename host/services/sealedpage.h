#pragma once
// The page the headless printer loads: one HTML document, served on a loopback port of its own
// under a random path, with a policy that seals it. The page may load nothing (no file, no other
// address, not even its own server: images and fonts only as data: URLs inside it), runs no
// script, submits no form and cannot navigate (the sandbox also stops <meta http-equiv=refresh>).
// A page from file:// could read any local file, and one from the host's own origin its API.
#include <memory>
#include <string>

#include "base/result.h"

class SealedPage {
 public:
  // Starts serving html until the object ends.
  static Result<std::unique_ptr<SealedPage>> serve(std::string html);
  ~SealedPage();
  SealedPage(const SealedPage&) = delete;
  SealedPage& operator=(const SealedPage&) = delete;

  // http://127.0.0.1:<port>/<random>/dokument.html
  const std::string& url() const { return url_; }

 private:
  struct Server;
  explicit SealedPage(std::unique_ptr<Server> server, std::string url);
  std::unique_ptr<Server> server_;
  std::string url_;
};

// The policy of the sealed page.
inline constexpr const char* kSealedPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; "
    "base-uri 'none'; form-action 'none'; sandbox";
