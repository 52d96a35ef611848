/*
 * Looks up a media type by the file name's last extension in a fixed table and falls back to
 * application/octet-stream.
 */
#include "base/mediatype.h"

#include <map>
#include <string>

std::string_view mediaType(std::string_view fileName) {
  static const std::map<std::string, std::string_view, std::less<>> types = {
      {".css", "text/css; charset=utf-8"}, {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"}, {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"}, {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"}, {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      // Module scripts (PDF.js): a module must be served as JavaScript to load at all.
      {".mjs", "text/javascript"}, {".pdf", "application/pdf"},
      {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"}, {".webp", "image/webp"},
      {".woff2", "font/woff2"}, {".xml", "application/xml"},
      {".zip", "application/zip"},
  };
  // Only the text from the last dot counts: "a.tar.gz" gives ".gz", and a name without a dot gets
  // octet-stream.
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(fileName.substr(dot));
  // Lowercases ASCII letters only, so "LOGO.PNG" finds ".png"; the transparent std::less<> lets
  // find compare the string directly.
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}
