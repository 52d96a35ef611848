// The host settings: any text reads without a crash, and the settings read are exactly what
// the host writes back for them and reads again (einstellungen.json round trip).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/datadir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = parseSettings(text);
  if (!settings) return 0;
  auto back = parseSettings(jsonText(settingsJson(*settings), 1));
  if (!back || !(*back == *settings)) {
    std::fprintf(stderr, "settings: written and read back differ for %zu bytes\n", size);
    std::abort();
  }
  return 0;
}
