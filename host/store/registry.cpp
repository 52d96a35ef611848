/*
 * Serves the company list and the trash. Listing reads each folder's info.json and the time of
 * daten.json. Deleting either removes a folder or renames it to papierkorb/<id>_<stamp>, and the
 * trash entries can be renamed back or removed. A company with a pin needs a signature accepted by
 * requireWriter. Deleted ids go into ctx.deleted, which receipt uploads check, and a restore takes
 * them out.
 */
#include "store/registry.h"

#include <algorithm>

#include "app/datadir.h"
#include "app/log.h"
#include "base/files.h"
#include "base/random.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/timetext.h"
#include "net/ids.h"
#include "platform/file.h"
#include "store/writekey.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSmallBody = 4096;
// Counted in UTF-8 bytes, not letters: 60 umlauts take 120 bytes and pass, 61 take 122 and are
// refused.
constexpr size_t kMaxName = 120;
constexpr const char* kPinnedPurge =
    "Diese Firma ist mit einem Schreibschlüssel geschützt. Zum endgültigen Löschen: wiederherstellen, "
    "als Inhaber/in anmelden und unter System → Firma «Endgültig löschen» wählen.";

// Kept outside the companies folder, so a trashed folder is never listed as a company.
fs::path trashDir(const Context& ctx) { return ctx.dataDir / "papierkorb"; }

// A fresh company id: "m" and 12 hex digits from the cryptographic random source.
std::string newCompanyId(const Context& ctx) {
  // Draws again until no company folder has the id; trash entries are not checked, which is why
  // changeTrash may meet a taken id on restore.
  for (;;) {
    std::string id = "m" + randomHex(6);
    std::error_code ec;
    if (!fs::exists(ctx.company(id), ec)) return id;
  }
}

// The small JSON body of a registry request; a body that does not parse gives empty fields.
Json smallBody(const std::string& bytes) {
  // Parsing without exceptions gives a discarded value for broken text; that and any non-object,
  // such as an array, become an empty object, so every field then reads as "".
  Json j = Json::parse(bytes, nullptr, false);
  return j.is_object() ? j : Json::object();
}

std::string field(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Lower case for sorting: ASCII and the Latin-1 letters (À-Þ) that German and French names use.
std::string lowerKey(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    // In UTF-8 the capitals À to Þ are 0xC3 followed by 0x80 to 0x9E, and each small letter is 32
    // higher in that second byte: Ä, C3 84, becomes C3 A4, ä. 0x97 is ×, which has no small form.
    // The second byte is then skipped so it is never taken as a lead byte.
    if (c == 0xC3 && i + 1 < out.size()) {
      auto d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 32);
      ++i;
    }
  }
  return out;
}

// The display name in folder's info.json, or fallback when it is missing or empty.
std::string displayName(const fs::path& folder, const std::string& fallback) {
  auto text = readFile(folder / "info.json");
  if (!text) return fallback;
  Json j = Json::parse(*text, nullptr, false);
  std::string name = j.is_object() ? field(j, "name") : "";
  return name.empty() ? fallback : name;
}

// When the document was last saved; the zero time while it has none.
std::string savedTime(const fs::path& file) {
  auto t = platform::modifiedTime(file);
  return t ? rfc3339Local(*t, true) : kZeroTime;
}

// The folders in dir whose names match pattern; none when dir does not exist.
Result<std::vector<fs::path>> subfolders(const fs::path& dir, const std::regex& pattern) {
  auto entries = listFolder(dir);
  if (!entries) return entries.error();
  std::vector<fs::path> out;
  for (const fs::path& e : *entries) {
    // A directory check that fails counts as no directory; plain files and names the pattern
    // rejects are left out.
    std::error_code dirErr;
    if (fs::is_directory(e, dirErr) && std::regex_match(e.filename().string(), pattern)) out.push_back(e);
  }
  return out;
}

void listCompanies(Context& ctx, Response& res) {
  struct Entry {
    std::string key;
    Json info;
  };
  // A list that cannot be read must not look like an installation without companies.
  auto folders = subfolders(ctx.companies(), companyIdPattern());
  if (!folders) return answerError(res, 500, folders.error());
  std::vector<Entry> entries;
  for (const fs::path& folder : *folders) {
    std::string id = folder.filename().string();
    std::string name = displayName(folder, id);
    entries.push_back({lowerKey(name), Json{{"id", id}, {"name", name}, {"saved", savedTime(folder / "daten.json")}}});
  }
  // Keys compare byte by byte, so "Äpfel" (0xC3 first) sorts after "Zebra"; std::sort keeps no set
  // order among equal keys.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  Json list = Json::array();
  for (Entry& e : entries) list.push_back(std::move(e.info));
  writeJSON(res, list);
}

void createOrRename(Context& ctx, const Request& req, Response& res, const Body& body) {
  Json j = smallBody(body.bytes);
  std::string id = field(j, "id");
  std::string name = trimSpace(field(j, "name"));
  // Only a well-formed id is checked against its pin, with the signature over the body hash; a
  // request without id creates a company, and a malformed id reaches the 400 below.
  if (!id.empty() && isCompanyId(id) && !requireWriter(ctx, ctx.company(id), req, body.sha256))
    return jsonErr(res, 403, kRefusal);
  // Also the answer for names over kMaxName bytes; trimming first makes a name of spaces count as
  // missing.
  if (name.empty() || name.size() > kMaxName) return jsonErr(res, 400, "Name fehlt.");
  if (id.empty()) id = newCompanyId(ctx);
  if (!isCompanyId(id)) return jsonErr(res, 400, "Ungültige Kennung.");
  if (Status made = makeDirs(ctx.company(id) / "belege"); !made) return answerError(res, 500, made.error());
  // A name that was not stored must not be reported as saved.
  if (Status named = writeInfo(ctx.dataDir, id, name); !named) return answerError(res, 500, named.error());
  writeJSON(res, Json{{"id", id}});
}

void deleteCompany(Context& ctx, const Request& req, Response& res) {
  std::string id = req.has_param("m") ? req.get_param_value("m") : "";
  if (!isCompanyId(id)) return jsonErr(res, 400, "Ungültige Kennung.");
  fs::path folder = ctx.company(id);
  std::error_code ec;
  if (!fs::exists(folder, ec)) return jsonErr(res, 404, "Firma nicht gefunden.");
  // DELETE carries no body, so the signature covers the hash of the empty text.
  if (!requireWriter(ctx, folder, req, sha256Hex(""))) return jsonErr(res, 403, kRefusal);
  // Only endgueltig=1 removes the folder; any other value or none moves it to the trash.
  if (req.has_param("endgueltig") && req.get_param_value("endgueltig") == "1") {
    fs::remove_all(folder, ec);
    if (ec) return answerError(res, 500, systemFailure(ec, "löschen " + folder.string()));
    // Recorded so that a later receipt PUT to this id gets 410 instead of recreating the folder
    // through its makeDirs.
    ctx.deleted.insert(id);
    logLine("Firma " + id + " endgültig gelöscht");
    res.status = 204;
    return;
  }
  if (Status made = makeDirs(trashDir(ctx)); !made) return answerError(res, 500, made.error());
  fs::rename(folder, trashDir(ctx) / (id + "_" + localStamp(ctx.clock->now())), ec);
  if (ec) {
    Error e = systemFailure(ec, "umbenennen " + folder.string());
    e.message = "Die Firma konnte nicht gelöscht werden. Ist eine Datei daraus noch geöffnet? (" + e.message + ")";
    return answerError(res, 500, e);
  }
  ctx.deleted.insert(id);
  logLine("Firma " + id + " in den Papierkorb verschoben");
  res.status = 204;
}

void listTrash(Context& ctx, Response& res) {
  struct Entry {
    Time when;
    Json item;
  };
  auto folders = subfolders(trashDir(ctx), trashNamePattern());
  if (!folders) return answerError(res, 500, folders.error());
  std::vector<Entry> entries;
  for (const fs::path& folder : *folders) {
    std::string name = folder.filename().string();
    std::smatch m;
    // The result is not checked: subfolders has already matched the same pattern, so m holds both
    // groups.
    std::regex_match(name, m, trashNamePattern());
    auto when = parseLocalStamp(m[2]);
    // An unreadable stamp becomes the earliest time, so the entry goes to the end of the
    // newest-first list and shows the zero time.
    entries.push_back({when.value_or(Time::min()),
                       Json{{"folder", name},
                            {"name", displayName(folder, m[1])},
                            {"deleted", when ? rfc3339Local(*when, false) : kZeroTime}}});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.when > b.when; });
  Json list = Json::array();
  for (Entry& e : entries) list.push_back(std::move(e.item));
  writeJSON(res, list);
}

void changeTrash(Context& ctx, Response& res, const std::string& bytes) {
  Json j = smallBody(bytes);
  std::string folder = field(j, "folder");
  std::string action = field(j, "action");
  std::smatch m;
  if (!std::regex_match(folder, m, trashNamePattern())) return jsonErr(res, 400, "Ungültiger Eintrag.");
  fs::path entry = trashDir(ctx) / folder;
  std::error_code ec;
  if (!fs::exists(entry, ec)) return jsonErr(res, 404, "Eintrag nicht gefunden.");
  if (action == "purge") {
    // changeTrash checks no signature, so a pinned entry is refused here and can only be removed
    // after a restore.
    if (loadPin(entry)) return jsonErr(res, 403, kPinnedPurge);
    fs::remove_all(entry, ec);
    if (ec) return answerError(res, 500, systemFailure(ec, "löschen " + entry.string()));
    logLine("Firma " + folder + " endgültig gelöscht");
    res.status = 204;
    return;
  }
  if (action != "restore") return jsonErr(res, 400, "Unbekannte Aktion.");
  std::string id = m[1];
  // When a live company holds the id, the folder comes back under a fresh id, which is returned.
  std::string target = fs::exists(ctx.company(id), ec) ? newCompanyId(ctx) : id;
  if (Status made = makeDirs(ctx.companies()); !made) return answerError(res, 500, made.error());
  fs::rename(entry, ctx.company(target), ec);
  if (ec) return answerError(res, 500, systemFailure(ec, "umbenennen " + entry.string()));
  // Lifts the 410 block from the original id even when the folder returns under another.
  ctx.deleted.erase(id);
  logLine("Firma " + folder + " aus dem Papierkorb wiederhergestellt (" + target + ")");
  writeJSON(res, Json{{"id", target}});
}

}  // namespace

// Bodies are read before the store lock is taken, so a slow client cannot hold up the store.
void handleMandanten(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  const Body& read = body.read(kSmallBody);
  std::lock_guard lock(ctx.storeMu);
  if (req.method == "GET") return listCompanies(ctx, res);
  if (req.method == "POST") return createOrRename(ctx, req, res, read);
  if (req.method == "DELETE") return deleteCompany(ctx, req, res);
  res.status = 405;
}

void handleTrash(Context& ctx, const Request& req, Response& res, BodyReader& body) {
  const std::string& bytes = body.read(kSmallBody).bytes;
  std::lock_guard lock(ctx.storeMu);
  if (req.method == "GET") return listTrash(ctx, res);
  if (req.method == "POST") return changeTrash(ctx, res, bytes);
  res.status = 405;
}
