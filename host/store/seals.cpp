#include "store/seals.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

#include "base/fsutil.h"
#include "base/text.h"
#include "base/timetext.h"

namespace {

constexpr const char* kLogName = "protokoll-siegel.log";
constexpr size_t kMaxLine = 64 * 1024;
constexpr auto kSealGap = std::chrono::seconds(10);

std::optional<long long> integer(const std::string& s) {
  long long v = 0;
  const char* begin = s.data() + (s.starts_with('+') ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (begin == s.data() + s.size() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<Seal> parseSeals(const std::string& text) {
  std::vector<Seal> seals;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (end - pos >= kMaxLine) break;  // an overlong line ends the reading
    std::istringstream fields(text.substr(pos, end - pos));
    std::string t, n, h, extra;
    pos = end + 1;
    if (!(fields >> t >> n >> h) || (fields >> extra)) continue;
    auto time = parseRfc3339(t);
    auto count = integer(n);
    if (time && count) seals.push_back({t, *time, *count, h});
  }
  return seals;
}

// Appends line as one write; a torn last line from an earlier crash is closed first so the new
// seal stays readable.
void appendLine(const std::filesystem::path& file, std::string line, bool closeTorn) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (closeTorn) line.insert(0, "\n");
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace

std::vector<Seal> readSeals(const std::filesystem::path& folder) {
  auto text = readFile(folder / kLogName);
  return text ? parseSeals(*text) : std::vector<Seal>{};
}

void appendSeal(const Context& ctx, const std::filesystem::path& folder, const std::string& head) {
  std::smatch m;
  std::string value = trimSpace(head);
  if (!std::regex_match(value, m, sealHeadPattern())) return;
  long long n = std::stoll(m[1]);
  std::string h = m[2];
  Time now = ctx.clock->now();
  std::string text = readFile(folder / kLogName).value_or("");
  auto seals = parseSeals(text);
  if (!seals.empty()) {
    const Seal& last = seals.back();
    if (n == last.n && h == last.h) return;
    if (n >= last.n && now - last.time < kSealGap) return;
  }
  bool torn = !text.empty() && text.back() != '\n';
  appendLine(folder / kLogName, rfc3339Utc(now) + " " + std::to_string(n) + " " + h + "\n", torn);
}

void handleSeal(Context& ctx, const Request& req, Response& res, BodyReader&) {
  auto id = mandFrom(req, res);
  if (!id) return;
  Json list = Json::array();
  {
    std::lock_guard lock(ctx.storeMu);
    for (const Seal& s : readSeals(ctx.company(*id))) list.push_back(Json{{"t", s.t}, {"n", s.n}, {"h", s.h}});
  }
  writeJSON(res, list);
}
