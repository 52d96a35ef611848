#pragma once
// The seal log protokoll-siegel.log of a company folder: one line "time count hash" per seal of
// the audit-chain head, only ever appended. Callers hold ctx.storeMu.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/answer.h"

struct Seal {
  std::string t;  // RFC 3339 as written
  Time time;
  long long n;
  std::string h;
};

// Records head ("count hash") when a seal is due: the chain moved, and it either shrank or the
// last seal is at least 10 seconds old. A head that is missing or malformed records nothing.
// Fails only when the log cannot be appended to. Requires storeMu held.
Status appendSeal(const Context& ctx, const std::filesystem::path& folder, const std::string& head);
// The seals in the text of a seal log, in order: lines of exactly three fields split at white
// space, of which the first reads as an RFC 3339 time and the second as a decimal integer.
// Other lines are skipped; a line of 64 KiB or more ends the reading.
std::vector<Seal> parseSeals(std::string_view text);
// The seals of folder in file order; damaged lines are skipped. Requires storeMu held.
std::vector<Seal> readSeals(const std::filesystem::path& folder);

// /api/seal?m=<id>: the company's seals as a JSON array.
void handleSeal(Context& ctx, const Request& req, Response& res, BodyReader& body);
