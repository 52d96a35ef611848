/*
 * Reads and extends a company's seal log: parseSeals turns log text into Seal records, readSeals
 * and appendSeal get that text through logText, and appendSeal compares the new head with the last
 * parsed seal before adding one line.
 */
#include "store/seals.h"

#include <sstream>

#include "app/log.h"
#include "base/files.h"
#include "base/number.h"
#include "base/text.h"
#include "base/timetext.h"
#include "net/ids.h"

namespace {

constexpr const char* kLogName = "protokoll-siegel.log";
constexpr size_t kMaxLine = 64 * 1024;
constexpr auto kSealGap = std::chrono::seconds(10);

}  // namespace

std::vector<Seal> parseSeals(std::string_view text) {
  std::vector<Seal> seals;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    // end - pos is the line length without its newline; a line of 65536 bytes or more stops
    // parsing, so later seals are not returned.
    if (end - pos >= kMaxLine) break;  // an overlong line ends the reading
    std::istringstream fields{std::string(text.substr(pos, end - pos))};
    std::string t, n, h, extra;
    pos = end + 1;
    // Fewer or more than three fields skip the line, as do a bad time or count below.
    if (!(fields >> t >> n >> h) || (fields >> extra)) continue;
    auto time = parseRfc3339(t);
    auto count = parseInteger<long long>(n);
    // t keeps the text as written, so handleSeal returns it unchanged.
    if (time && count) seals.push_back({t, *time, *count, h});
  }
  return seals;
}

namespace {

// The seal log's text; a log that cannot be read counts as empty (and is logged unless missing).
std::string logText(const std::filesystem::path& folder) {
  auto text = readFile(folder / kLogName);
  if (text) return std::move(text).value();
  if (text.error().code != std::errc::no_such_file_or_directory) logFailure("Siegelprotokoll", text.error());
  return "";
}

}  // namespace

std::vector<Seal> readSeals(const std::filesystem::path& folder) { return parseSeals(logText(folder)); }

Status appendSeal(const Context& ctx, const std::filesystem::path& folder, const std::string& head) {
  std::smatch m;
  std::string value = trimSpace(head);
  // An empty Status is success, so a missing or malformed head does not fail the save.
  if (!std::regex_match(value, m, sealHeadPattern())) return {};
  long long n = parseInteger<long long>(m[1].str()).value_or(0);  // at most 9 digits
  std::string h = m[2];
  Time now = ctx.clock->now();
  std::string text = logText(folder);
  auto seals = parseSeals(text);
  if (!seals.empty()) {
    const Seal& last = seals.back();
    if (n == last.n && h == last.h) return {};
    // A count that is equal or larger within kSealGap is not recorded; a smaller one always is.
    // With the last seal n=40 at 12:00:00, n=41 at 12:00:05 is skipped, n=39 then is written, and
    // n=41 at 12:00:10 is written.
    if (n >= last.n && now - last.time < kSealGap) return {};
  }
  // One write; a torn last line from an earlier crash is closed first so the new seal stays
  // readable.
  bool torn = !text.empty() && text.back() != '\n';
  return appendFile(folder / kLogName, (torn ? "\n" : "") + rfc3339Utc(now) + " " + std::to_string(n) + " " + h + "\n");
}

void handleSeal(Context& ctx, const Request& req, Response& res, BodyReader&) {
  auto id = mandFrom(req, res);
  if (!id) return;
  Json list = Json::array();
  {
    // The lock covers only the file read; the answer is written after it is released.
    std::lock_guard lock(ctx.storeMu);
    for (const Seal& s : readSeals(ctx.company(*id))) list.push_back(Json{{"t", s.t}, {"n", s.n}, {"h", s.h}});
  }
  writeJSON(res, list);
}
