#include "store/data.h"

#include <memory>

#include "app/log.h"
#include "base/files.h"
#include "store/backups.h"
#include "store/envelope.h"
#include "store/seals.h"
#include "store/writekey.h"

namespace {

constexpr size_t kMaxDocument = 200u * 1024 * 1024;

void getDocument(Context& ctx, const std::string& id, Response& res) {
  auto bytes = std::make_shared<std::string>();
  {
    std::lock_guard lock(ctx.storeMu);
    auto text = readFile(ctx.company(id) / "daten.json");
    if (!text && text.error().code != std::errc::no_such_file_or_directory) return answerError(res, 500, text.error());
    if (text) *bytes = std::move(text).value();
  }
  res.status = 200;
  if (bytes->empty()) {
    res.set_header("Content-Type", "application/json");
    return;
  }
  // Served from the one buffer as read: no copy, and no compression pass over a large document.
  res.set_content_provider(
      bytes->size(), "application/json",
      [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, length);
      });
}

void putDocument(Context& ctx, const std::string& id, const Request& req, Response& res, BodyReader& body) {
  const Body& doc = body.read(kMaxDocument);
  if (doc.failed || doc.overLimit) return jsonErr(res, 400, "Ungültige Daten.");
  Envelope env = readEnvelope(doc.bytes);
  if (!env.json) return jsonErr(res, 400, "Ungültige Daten.");
  if (!env.encrypted) return jsonErr(res, 400, "Nur verschlüsselte Daten werden gespeichert.");

  std::lock_guard lock(ctx.storeMu);
  if (ctx.deleted.contains(id)) return jsonErr(res, 410, "Diese Firma wurde gelöscht.");
  auto folder = ctx.company(id);
  if (Status made = makeDirs(folder / "belege"); !made) return answerError(res, 500, made.error());
  std::optional<JwkPub> newPin;
  if (!checkDataWrite(ctx, folder, req, doc.sha256, env.pub, newPin)) return jsonErr(res, 403, kRefusal);
  // A missing daily copy must not cost the user the save itself.
  if (Status copied = dailyBackup(ctx, folder / "daten.json"); !copied) logFailure("Tagesbackup " + id, copied.error());
  // A new pin is staged before the document and committed after it: whatever fails or crashes,
  // the pin in force is the key of the document stored.
  if (newPin) {
    if (Status staged = stagePin(folder, *newPin); !staged) return answerError(res, 500, staged.error());
  }
  // Through a temporary file, flushed before and after the rename: a crash or power cut leaves
  // the old or the new document, never a partial one.
  if (Status written = writeFileAtomic(folder / "daten.json", doc.bytes); !written) {
    if (newPin) {
      if (Status dropped = dropStagedPin(folder); !dropped) logFailure("Schreibschlüssel " + id, dropped.error());
    }
    return answerError(res, 500, written.error());
  }
  // The document is stored and carries the staged key, which is therefore the pin already
  // (loadPin); the rename only tidies up and is repeated at the next start.
  if (newPin) {
    if (Status committed = commitPin(folder); !committed) logFailure("Schreibschlüssel " + id, committed.error());
  }
  if (Status sealed = appendSeal(ctx, folder, req.get_header_value("X-QD-Head")); !sealed)
    logFailure("Siegel " + id + " nicht geschrieben", sealed.error());
  startExternalBackup(ctx, id);
  res.status = 204;
}

}  // namespace

void handleData(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  auto id = mandFrom(req, res);
  if (!id) return;
  if (req.method == "GET") return getDocument(ctx, *id, res);
  if (req.method == "PUT") return putDocument(ctx, *id, req, res, body);
  res.status = 405;
}
