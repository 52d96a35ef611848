#include "store/receipts.h"

#include <memory>
#include <regex>

#include "app/log.h"
#include "base/files.h"
#include "base/sha256.h"
#include "net/ids.h"
#include "platform/file.h"
#include "store/writekey.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxReceipt = 50u * 1024 * 1024;

struct ReceiptPath {
  std::string company;
  std::string file;
};

// Exactly "<company id>/<receipt file id>" after the prefix; anything else (more or fewer
// pieces, "..", capitals in the company id) is no path of ours.
std::optional<ReceiptPath> receiptPath(const std::string& path) {
  constexpr std::string_view prefix = "/api/files/";
  std::string rest = path.substr(prefix.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  ReceiptPath p{rest.substr(0, slash), rest.substr(slash + 1)};
  if (!std::regex_match(p.company, companyIdPattern()) || !std::regex_match(p.file, fileIdPattern())) return std::nullopt;
  return p;
}

// A stored receipt never changes, so its size and time of writing name its content.
std::string entityTag(const fs::path& file, size_t size) {
  auto when = platform::modifiedTime(file);
  long long ns = when ? std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count() : 0;
  return "\"" + std::to_string(size) + "-" + std::to_string(ns) + "\"";
}

void getReceipt(const fs::path& file, const Request& req, Response& res) {
  auto bytes = readFile(file);
  if (!bytes) {
    if (bytes.error().code != std::errc::no_such_file_or_directory) return answerError(res, 500, bytes.error());
    res.status = 404;
    return res.set_content("Nicht gefunden.", "text/plain; charset=utf-8");
  }
  auto shared = std::make_shared<std::string>(std::move(bytes).value());
  std::string tag = entityTag(file, shared->size());
  res.set_header("ETag", tag);
  if (req.get_header_value("If-None-Match") == tag) {
    res.status = 304;
    return;
  }
  // The status stays for the server to set: 200, or 206 for a byte range it cuts.
  // Encrypted bytes have no recognisable type.
  res.set_content_provider(shared->size(), "application/octet-stream",
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

void putReceipt(Context& ctx, const ReceiptPath& p, const Request& req, Response& res, BodyReader& body) {
  {
    std::lock_guard lock(ctx.storeMu);
    if (ctx.deleted.contains(p.company)) return jsonErr(res, 410, "Diese Firma wurde gelöscht.");
  }
  const Body& upload = body.read(kMaxReceipt);
  if (upload.failed || upload.overLimit) return jsonErr(res, 400, "Datei zu gross (max. 50 MB).");
  fs::path folder = ctx.company(p.company);
  {
    std::lock_guard lock(ctx.storeMu);
    if (!requireWriter(ctx, folder, req, upload.sha256)) return jsonErr(res, 403, kRefusal);
  }
  // Made only for an upload that is accepted, so a refused one leaves nothing behind.
  if (Status made = makeDirs(folder / "belege"); !made) return answerError(res, 500, made.error());
  Status written = writeFileNew(folder / "belege" / p.file, upload.bytes);
  if (!written && written.error().code == std::errc::file_exists)
    return jsonErr(res, 409, "Beleg existiert bereits und wird nicht überschrieben.");
  if (!written) return answerError(res, 500, written.error());
  res.status = 204;
}

void deleteReceipt(Context& ctx, const ReceiptPath& p, const Request& req, Response& res) {
  fs::path folder = ctx.company(p.company);
  std::lock_guard lock(ctx.storeMu);
  if (!requireWriter(ctx, folder, req, sha256Hex(""))) return jsonErr(res, 403, kRefusal);
  // Not told to the client: a receipt that is gone already is what was asked for, and one that
  // cannot go is a matter for the log.
  Status gone = platform::removeFile(folder / "belege" / p.file);
  if (!gone && gone.error().code != std::errc::no_such_file_or_directory)
    logFailure("Beleg " + p.company + "/" + p.file + " nicht entfernt", gone.error());
  res.status = 204;
}

}  // namespace

void handleFiles(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  auto p = receiptPath(req.path);
  if (!p) return jsonErr(res, 400, "Ungültiger Pfad.");
  if (req.method == "GET" || req.method == "HEAD") return getReceipt(ctx.company(p->company) / "belege" / p->file, req, res);
  if (req.method == "PUT") return putReceipt(ctx, *p, req, res, body);
  if (req.method == "DELETE") return deleteReceipt(ctx, *p, req, res);
  res.status = 405;
}
