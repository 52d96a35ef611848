// The envelope scanner against nlohmann's parser: the same verdict on whether the bytes are one
// JSON text, and on every accepted text the same "quendra" check and the same "ws"."pub".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/envelope.h"

namespace {

void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "envelope scanner and nlohmann differ on %s for %zu bytes\n", what, text.size());
  std::abort();
}

// What a parsed document says; a repeated member has its last value, as in JSON.parse.
bool encrypted(const Json& doc) {
  if (!doc.is_object() || !doc.contains("quendra")) return false;
  const Json& q = doc["quendra"];
  return q.is_number_unsigned() && q.get<uint64_t>() >= 2;
}

std::optional<JwkPub> pub(const Json& doc) {
  if (!doc.is_object() || !doc.contains("ws") || !doc["ws"].is_object()) return std::nullopt;
  const Json& ws = doc["ws"];
  auto coordinate = [&](const char* name) {
    if (!ws.contains("pub") || !ws["pub"].is_object()) return std::string();
    const Json& p = ws["pub"];
    return p.contains(name) && p[name].is_string() ? p[name].get<std::string>() : std::string();
  };
  return JwkPub{coordinate("x"), coordinate("y")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Envelope env = readEnvelope(text);
  // nlohmann takes a NUL byte outside a string for the end of the input; JSON allows it nowhere.
  bool json = text.find('\0') == std::string_view::npos;
  Json doc;
  try {
    if (json) doc = Json::parse(text);
  } catch (const Json::out_of_range&) {
    // A number beyond a double (1e999): nlohmann stops there, while JSON and JSON.parse take it
    // (as Infinity). No verdict to compare with.
    return 0;
  } catch (const Json::parse_error&) {
    json = false;
  }
  if (env.json != json) fail("validity", text);
  if (!env.json) return 0;
  if (env.encrypted != encrypted(doc)) fail("\"quendra\"", text);
  // The scanner reads strings longer than 4096 bytes as "": no key coordinate is that long.
  if (size <= 4096 && env.pub != pub(doc)) fail("\"ws\".\"pub\"", text);
  return 0;
}
