// The session file: whatever it holds, the port is one that may be bound or dialled (0 to 65535,
// 0 when there is no token), the token is one field, and what the host writes reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/session.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "session file: %s for %zu bytes\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Session s = parseSession(text);
  if (s.port < 0 || s.port > 65535) fail("port outside 0..65535", text);
  if (s.token.empty() && s.port != 0) fail("a port without a token", text);
  if (s.token.find_first_of(" \t\n\r\v\f") != std::string::npos) fail("token holds white space", text);
  if (s.token.empty()) return 0;
  Session back = parseSession(s.token + " " + std::to_string(s.port));
  if (back.token != s.token || back.port != s.port) fail("written and read back differ", text);
  return 0;
}
