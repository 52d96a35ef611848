#include "store/backupdir.h"

#include <string>

#include "app/datadir.h"
#include "app/log.h"
#include "base/files.h"
#include "base/text.h"
#include "net/ids.h"
#include "platform/file.h"
#include "store/backups.h"
#include "store/writekey.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxBody = 4096;
const char* kNotFound =
    "Ordner nicht gefunden. Bitte den vollständigen Pfad angeben, z. B. E:\\ oder C:\\Users\\Name\\OneDrive.";
const std::string kNotWritable = "In diesen Ordner kann nicht geschrieben werden";

// The path of the body's member "path"; a body that does not parse names none.
std::string pathFrom(const Body& body) {
  if (body.failed || body.overLimit) return "";
  Json doc = Json::parse(body.bytes, nullptr, false);
  if (!doc.is_object()) return "";
  auto it = doc.find("path");
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

// A full path without "." or "..": what the user reads is where the copies go, wherever the
// host was started from.
bool fullPath(const fs::path& p) {
  if (!p.is_absolute()) return false;
  for (const fs::path& part : p) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

// Writes the test file "ok" into dir and removes it again.
Status tryWriting(const fs::path& dir) {
  fs::path probe = dir / ".quendra-test";
  if (Status written = writeFileAtomic(probe, "ok"); !written) return written;
  return platform::removeFile(probe);
}

// The first copy of every company into dir; the first failure stops it.
Status copyAll(Context& ctx, const fs::path& dir) {
  auto folders = listFolder(ctx.companies());
  if (!folders) return folders.error();
  for (const fs::path& folder : *folders) {
    std::error_code ec;
    std::string id = folder.filename().string();
    if (!isCompanyId(id) || !fs::is_directory(folder, ec)) continue;
    if (Status copied = backupInto(ctx, dir, id); !copied) return copied;
  }
  return {};
}

void setBackupDir(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  const Body& b = body.read(kMaxBody);
  std::string path = pathFrom(b);
  if (!writerFor(ctx, req, b.sha256)) return jsonErr(res, 403, kRefusal);
  path = trimSpace(path);
  if (!path.empty()) {
    std::error_code ec;
    if (!fullPath(path) || !fs::is_directory(path, ec)) return jsonErr(res, 400, kNotFound);
    if (Status ok = tryWriting(path); !ok) {
      logFailure("Backup-Ordner " + path, ok.error());
      return jsonErr(res, 400, kNotWritable + ".");
    }
    // A folder that cannot take the first copy (too small, a file refused) is not taken: the
    // user would believe the books safe there.
    if (Status copied = copyAll(ctx, path); !copied) {
      logFailure("Externes Backup", copied.error());
      return jsonErr(res, 400, kNotWritable + ": " + copied.error().message);
    }
  }
  auto saved = changeSettings(ctx, [&](AppSettings& s) { s.backupDir = path; });
  if (!saved) return answerError(res, 500, saved.error());
  writeJSON(res, settingsJson(*saved));
}

}  // namespace

void handleBackupDir(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  if (req.method == "POST") return setBackupDir(ctx, req, res, body);
  writeJSON(res, settingsJson(getSettings(ctx)));
}
