/*
 * Prints HTML to PDF with a headless Chromium-family browser. htmlToPDF finds the browser, makes a
 * work folder that WorkDir removes on every return, serves the HTML through a SealedPage, runs the
 * browser under a time limit and reads back the file it wrote. handlePDF offers this as an HTTP
 * endpoint and holds Context::pdfMu, so renderings run one at a time.
 */
#include "services/pdf.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/log.h"
#include "base/files.h"
#include "platform/file.h"
#include "platform/process.h"
#include "services/sealedpage.h"

namespace {

constexpr size_t kBodyLimit = 31457280;  // 30 MiB
constexpr size_t kMinPdfBytes = 100;     // anything shorter is a browser's error page, not a PDF

// Removes the work folder on every way out of a rendering.
struct WorkDir {
  fs::path path;
  // A failed removal is only logged; it never changes the rendering's result.
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) logLine("PDF: Arbeitsordner bleibt liegen: " + path.string() + ": " + errorText(ec));
  }
};

}  // namespace

fs::path browserPath() {
  // A set QUENDRA_BROWSER is used without checking that it exists or runs; otherwise the first of
  // browserCandidates wins.
  if (const char* env = std::getenv("QUENDRA_BROWSER"); env && *env) return env;
  auto found = platform::browserCandidates();
  return found.empty() ? fs::path() : found.front();
}

Result<std::string> htmlToPDF(std::string_view html, Millis limit) {
  fs::path browser = browserPath();
  if (browser.empty()) return failure("Für PDF wird Microsoft Edge oder Google Chrome benötigt.");

  auto made = platform::makeTempDir("quendra-pdf-");
  if (!made) return made.error();
  WorkDir dir{*made};
  fs::path pdf = dir.path / "dokument.pdf";
  // page is destroyed on return, after runWaiting, so it stays reachable for the whole time the
  // browser loads it.
  auto page = SealedPage::serve(std::string(html));
  if (!page) return page.error();

  // The profile folder lies inside the work folder, so each rendering starts from a fresh browser
  // state that is removed with it.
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
  args.push_back((*page)->url());

  auto run = platform::runWaiting(browser, args, limit);
  if (!run) {
    const Error& e = run.error();
    return Error{browser.string() + ": " + e.message, e.cause, e.code};
  }
  if (*run == platform::Ending::Killed) return failure("PDF-Erstellung hat zu lange gedauert.");
  // The exit status says little (browsers exit 0 on a failed print); the file decides.
  auto bytes = readFile(pdf);
  if (!bytes || bytes->size() < kMinPdfBytes) return failure("PDF konnte nicht erstellt werden.");
  return std::move(bytes).value();
}

void handlePDF(Context& ctx, const Request&, Response& res, BodyReader& body) {
  const Body& in = body.read(kBodyLimit);
  // An over-limit or failed body becomes a discarded value, which is not an object and ends in the
  // same 400 as a missing, non-string or empty html.
  Json req = in.overLimit || in.failed ? Json(Json::value_t::discarded)
                                       : Json::parse(in.bytes, nullptr, false);
  const Json* html = nullptr;
  if (req.is_object() && req.contains("html")) html = &req["html"];
  if (!html || !html->is_string() || html->get_ref<const std::string&>().empty()) {
    jsonErr(res, 400, "Ungültige Anfrage.");
    return;
  }
  Result<std::string> out = failure("");
  {
    std::lock_guard lock(ctx.pdfMu);
    out = htmlToPDF(html->get_ref<const std::string&>());
  }
  if (!out) return answerError(res, 500, out.error());
  res.status = 200;
  res.body = std::move(out).value();
  res.set_header("Content-Type", "application/pdf");
}
