#pragma once
// PDF rendering: an HTML document printed to PDF by a headless Chromium-family browser.
// Renderings are serialised by Context::pdfMu; htmlToPDF itself takes no lock.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "net/answer.h"

inline constexpr Millis kPdfLimit{90'000};

// The browser to print with: $QUENDRA_BROWSER unchanged when set and not empty (not tested for
// existence), else the platform's first candidate, else empty.
std::filesystem::path browserPath();

// The PDF bytes of html, or a failure whose message is for the user. The browser loads html as a
// sealed page (services/sealedpage.h) and prints into a fresh work folder that holds its profile
// and the PDF (removed afterwards, whatever the outcome); it is killed after limit.
// requires pdfMu held
Result<std::string> htmlToPDF(std::string_view html, Millis limit = kPdfLimit);

// POST /api/pdf {"html": "..."}: 200 application/pdf with the bytes, or a JSON error.
void handlePDF(Context& ctx, const Request& req, Response& res, BodyReader& body);
