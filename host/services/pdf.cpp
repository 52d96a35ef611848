#include "services/pdf.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/fsutil.h"
#include "platform/platform.h"

namespace {

constexpr size_t kBodyLimit = 31457280;  // 30 MiB
constexpr size_t kMinPdfBytes = 100;     // anything shorter is a browser's error page, not a PDF

// Removes the work folder on every way out of a rendering.
struct WorkDir {
  fs::path path;
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

bool urlSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

fs::path browserPath() {
  if (const char* env = std::getenv("QUENDRA_BROWSER"); env && *env) return env;
  auto found = platform::browserCandidates();
  return found.empty() ? fs::path() : found.front();
}

std::string fileURL(const fs::path& path) {
  std::string p = path.string();
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.starts_with('/')) p.erase(0, 1);
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file:///";
  for (unsigned char c : p) {
    if (urlSafe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

PdfResult htmlToPDF(std::string_view html, Millis limit) {
  fs::path browser = browserPath();
  if (browser.empty()) return {{}, "Für PDF wird Microsoft Edge oder Google Chrome benötigt."};

  std::error_code ec;
  WorkDir dir{platform::makeTempDir("quendra-pdf-", ec)};
  if (ec) return {{}, errorText(ec)};
  fs::path page = dir.path / "dokument.html";
  fs::path pdf = dir.path / "dokument.pdf";
  if (ec = writeFile(page, html); ec) return {{}, errorText(ec)};

  std::vector<std::string> args = {
      "--headless=new",
      "--disable-gpu",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--user-data-dir=" + (dir.path / "profil").string(),
      "--no-pdf-header-footer",
      "--print-to-pdf-no-header",
      "--print-to-pdf=" + pdf.string(),
      "--virtual-time-budget=4000",
  };
  for (auto& extra : platform::browserSystemArgs()) args.push_back(extra);
  args.push_back(fileURL(page));

  platform::RunResult run = platform::runWaiting(browser, args, limit);
  if (run.startError) return {{}, browser.string() + ": " + errorText(run.startError)};
  if (run.timedOut) return {{}, "PDF-Erstellung hat zu lange gedauert."};
  // The exit status says little (browsers exit 0 on a failed print); the file decides.
  auto bytes = readFile(pdf);
  if (!bytes || bytes->size() < kMinPdfBytes) return {{}, "PDF konnte nicht erstellt werden."};
  return {std::move(*bytes), {}};
}

void handlePDF(Context& ctx, const Request&, Response& res, BodyReader& body) {
  const Body& in = body.read(kBodyLimit);
  Json req = in.overLimit || in.failed ? Json(Json::value_t::discarded)
                                       : Json::parse(in.bytes, nullptr, false);
  const Json* html = nullptr;
  if (req.is_object() && req.contains("html")) html = &req["html"];
  if (!html || !html->is_string() || html->get_ref<const std::string&>().empty()) {
    jsonErr(res, 400, "Ungültige Anfrage.");
    return;
  }
  PdfResult out;
  {
    std::lock_guard lock(ctx.pdfMu);
    out = htmlToPDF(html->get_ref<const std::string&>());
  }
  if (!out.error.empty()) {
    jsonErr(res, 500, out.error);
    return;
  }
  res.status = 200;
  res.body = std::move(out.pdf);
  res.set_header("Content-Type", "application/pdf");
}
