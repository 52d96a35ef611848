// Base64 against its own encoder: every text the decoders accept is the one canonical spelling
// of the bytes it gives (standard base64 with padding, line breaks aside; base64url unpadded), so
// no signature or key has a second spelling; and every byte string comes back whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "base64: %s for %zu bytes\n", what, text.size());
  std::abort();
}

std::string urlForm(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base64Decode(text)) {
    std::string plain;
    for (char c : text) {
      if (c != '\r' && c != '\n') plain += c;
    }
    if (base64Encode(*bytes) != plain) fail("standard text accepted that is not the canonical spelling", text);
  }
  if (auto bytes = base64UrlDecode(text); bytes && urlForm(base64Encode(*bytes)) != text)
    fail("url text accepted that is not the canonical spelling", text);
  if (base64Decode(base64Encode(text)) != text) fail("bytes did not come back", text);
  if (base64UrlDecode(urlForm(base64Encode(text))) != text) fail("bytes did not come back from the url form", text);
  return 0;
}
