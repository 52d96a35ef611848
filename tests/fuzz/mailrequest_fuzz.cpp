// The mail request: any body reads without a crash; a body that reads is a JSON object (nlohmann
// decides), and the request written back as JSON reads as the same request.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "services/mailrequest.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "mail request: %s for %zu bytes\n", what, text.size());
  std::abort();
}

Json asJson(const MailRequest& r) {
  Json attachments = Json::array();
  for (const auto& a : r.attachments) attachments.push_back(Json{{"name", a.name}, {"html", a.html}, {"b64", a.b64}});
  return Json{{"smtp", {{"host", r.smtp.host}, {"port", r.smtp.port}, {"user", r.smtp.user}, {"pass", r.smtp.pass},
                        {"from", r.smtp.from}, {"name", r.smtp.name}}},
              {"to", r.to}, {"cc", r.cc}, {"subject", r.subject}, {"text", r.text}, {"attachments", attachments}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto req = parseMailRequest(text);
  if (!req) return 0;
  // nlohmann takes a NUL byte outside a string for the end of the input; only its verdict counts.
  if (text.find('\0') == std::string_view::npos && !Json::parse(text, nullptr, false).is_object())
    fail("read a body that is not a JSON object", text);
  auto back = parseMailRequest(asJson(*req).dump());
  if (!back || !(*back == *req)) fail("written and read back differ", text);
  return 0;
}
