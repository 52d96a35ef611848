// The seal log: any text reads without a crash; every seal read is a line of its own that reads
// back as exactly that seal, with a time the clock can hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/timetext.h"
#include "store/seals.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "seal log: %s for %zu bytes\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto seals = parseSeals(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (seals.size() > lines) fail("more seals than lines", text);
  for (const Seal& s : seals) {
    if (s.h.empty() || s.h.find_first_of(" \t\n\r\v\f") != std::string::npos) fail("hash is not one field", text);
    if (parseRfc3339(s.t) != s.time) fail("time does not read as written", text);
    auto again = parseSeals(s.t + " " + std::to_string(s.n) + " " + s.h + "\n");
    if (again.size() != 1 || again[0].t != s.t || again[0].n != s.n || again[0].h != s.h || again[0].time != s.time)
      fail("a seal written again reads differently", text);
  }
  return 0;
}
