// Time stamps: RFC 3339 text and the local stamps of trash folders. Any text reads without a
// crash or overflow; a time read is one the clock holds, and writing it gives text that reads
// back to the same moment (local time is UTC here, so local stamps are exact).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/timetext.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "time stamp: %s for %zu bytes\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto t = parseRfc3339(text)) {
    if (parseRfc3339(rfc3339Local(*t, true)) != *t) fail("local RFC 3339 does not read back", text);
    if (parseRfc3339(rfc3339Utc(*t)) != std::chrono::floor<std::chrono::seconds>(*t)) fail("UTC RFC 3339 does not read back", text);
    (void)localDate(*t);
  }
  if (auto t = parseLocalStamp(text)) {
    if (localStamp(*t) != text) fail("local stamp does not read back", text);
  }
  return 0;
}
