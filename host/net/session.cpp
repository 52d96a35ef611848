#include "net/session.h"

#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "base/fsutil.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

Session parseSession(std::string_view text) {
  auto f = fields(text);
  if (f.empty()) return {};
  Session s{std::string(f[0]), kDefaultPort};
  if (f.size() < 2) return s;
  std::string_view p = f[1];
  if (!p.empty() && p[0] == '+') p.remove_prefix(1);
  long n = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  if (ec == std::errc::result_out_of_range) {
    s.port = 0;
  } else if (ec == std::errc() && end == p.data() + p.size()) {
    // A number that is no port must not be bound or dialled (it would wrap around to another).
    s.port = n >= 0 && n <= 65535 ? static_cast<int>(n) : 0;
  }
  return s;
}

Session readSession(const std::filesystem::path& dataDir) {
  auto text = readFile(dataDir / ".session");
  return text ? parseSession(*text) : Session{};
}

void writeSession(const std::filesystem::path& dataDir, const std::string& token, int port) {
  writeFileAtomic(dataDir / ".session", token + " " + std::to_string(port));
}

