/*
 * Reads and writes the session file under dataDir: parseSession takes the first blank-separated
 * field as token and the second as port, and writeSession stores token, one space and decimal
 * port, the form parseSession reads back.
 */
#include "net/session.h"

#include <vector>

#include "base/files.h"
#include "base/number.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits at runs of the six ASCII blanks and drops empty fields, so empty or all-blank text gives
// no fields.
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
  // A number that is no port must not be bound or dialled (it would wrap around to another),
  // also one too long to read at all.
  if (auto n = parseInteger<long>(p)) {
    // 8080 gives 8080, while 70000 or -5 give 0; fields after the second are ignored.
    s.port = *n >= 0 && *n <= 65535 ? static_cast<int>(*n) : 0;
  } else if (std::string_view digits = p.substr(p.starts_with('+') || p.starts_with('-') ? 1 : 0);
             !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    // Reached when parseInteger gave nothing, yet the field is digits after at most one sign, such
    // as thirty digits: port 0. Any other text keeps kDefaultPort.
    s.port = 0;
  }
  return s;
}

Session readSession(const std::filesystem::path& dataDir) {
  auto text = readFile(dataDir / ".session");
  return text ? parseSession(*text) : Session{};
}

Status writeSession(const std::filesystem::path& dataDir, const std::string& token, int port) {
  return writeFileAtomic(dataDir / ".session", token + " " + std::to_string(port));
}

