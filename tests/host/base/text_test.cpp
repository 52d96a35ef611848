// The shared readers of small texts: integers and media types.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/mediatype.h"
#include "base/number.h"

namespace {

// Each good text must read as exactly its number, so a sign and leading zeros are allowed. Every
// bad text must give nothing at all: an empty text, a lone or doubled sign, surrounding blanks,
// trailing letters, other notations, and non-ASCII digits.
TEST(ParseInteger, ReadsTheWholeTextOrNothing) {
  const std::pair<const char*, long long> read[] = {
      {"0", 0}, {"47811", 47811}, {"+12", 12}, {"-5", -5}, {"007", 7},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (auto [text, want] : read) EXPECT_EQ(parseInteger<long long>(text), want) << text;
  // The last two bad texts are one step past the limits read above, so those limits are exact.
  for (const char* bad : {"", "+", "-", "+-5", "--5", " 5", "5 ", "5x", "0x10", "1e3", "3.0", "١٢",
                          "9223372036854775808", "-9223372036854775809"})
    EXPECT_FALSE(parseInteger<long long>(bad)) << bad;
  // The type decides the range and whether a minus sign reads.
  EXPECT_EQ(parseInteger<uint64_t>("18446744073709551615"), UINT64_MAX);
  // An unsigned type refuses a minus sign rather than wrapping, even for -1.
  EXPECT_FALSE(parseInteger<uint64_t>("-1"));
  EXPECT_FALSE(parseInteger<uint64_t>("18446744073709551616"));
  // 2147483648 is one above the largest 32-bit int, so the bound comes from the requested type and
  // not from long long.
  EXPECT_FALSE(parseInteger<int>("2147483648"));
}

TEST(MediaType, ByExtensionIgnoringCase) {
  // Only the final path component counts, so a dot in a folder name with no dot in the file name,
  // or an unknown extension, gives the octet-stream fallback. Extensions match in either case.
  // Text types carry a UTF-8 charset, but .mjs does not.
  const std::pair<const char*, const char*> cases[] = {
      {"RE-2025-014.pdf", "application/pdf"},
      {"BERICHT.PDF", "application/pdf"},
      {"journal.csv", "text/csv; charset=utf-8"},
      {"zahlungen.xml", "application/xml"},
      {"README", "application/octet-stream"},
      {"daten.qdx", "application/octet-stream"},
      // The application's own files.
      {"index.html", "text/html; charset=utf-8"},
      {"css/styles.css", "text/css; charset=utf-8"},
      {"js/core.js", "text/javascript; charset=utf-8"},
      {"vendor/pdfjs/pdf.min.mjs", "text/javascript"},
      {"fonts/inter-latin-400-normal.woff2", "font/woff2"},
      {"assets/favicon.svg", "image/svg+xml"},
      {"a.b/noextension", "application/octet-stream"},
  };
  for (auto [name, want] : cases) EXPECT_EQ(mediaType(name), want) << name;
}

}  // namespace
