/*
 * Tests jsonText's escaping and member order, and mandFrom, which reads the m parameter of a
 * Request. mandFrom returns the id when it is valid and standard when m is absent or empty. For a
 * bad value it returns nothing and fills the Response with status 400 and a JSON error line.
 */
#include "net/answer.h"

#include <gtest/gtest.h>

TEST(JsonText, EscapesMarkupCharactersInsideStrings) {
  EXPECT_EQ(jsonText(Json{{"error", "a<b>&c"}}), R"({"error":"a\u003cb\u003e\u0026c"})");
}

TEST(JsonText, KeepsRecordFieldOrder) {
  EXPECT_EQ(jsonText(Json{{"t", "x"}, {"n", 1}, {"h", "y"}}), R"({"t":"x","n":1,"h":"y"})");
}

TEST(MandFrom, DefaultsToStandardAndRejectsInvalidIds) {
  // A nullptr in the second place means the id comes back unchanged. Accepted ids use lowercase
  // letters, digits and hyphens, up to 40 characters, the length of the last good case.
  const std::pair<const char*, const char*> valid[] = {
      {nullptr, "standard"}, {"", "standard"}, {"a", "a"}, {"m0123456789ab", "m0123456789ab"},
      {"firma-2", "firma-2"}, {"0123456789012345678901234567890123456789", nullptr}};
  for (auto [m, want] : valid) {
    Request req;
    Response res;
    if (m) req.params.emplace("m", m);
    auto got = mandFrom(req, res);
    ASSERT_TRUE(got.has_value()) << (m ? m : "absent");
    EXPECT_EQ(*got, want ? want : m);
  }
  // Refused: uppercase, underscore, blank, path separators, non-ASCII, a line end, and 41
  // characters, one more than the longest good id.
  for (const char* m : {"Standard", "a_b", "a b", "../x", "a/b", "ä", "a\n",
                        "01234567890123456789012345678901234567890"}) {
    Request req;
    Response res;
    req.params.emplace("m", m);
    EXPECT_FALSE(mandFrom(req, res).has_value()) << m;
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "{\"error\":\"Ungültiger Mandant.\"}\n");
  }
}

TEST(MandFrom, UsesTheFirstValueOfM) {
  Request req;
  Response res;
  req.params.emplace("m", "erste");
  req.params.emplace("m", "Zweite");
  // With two m values, only the first is read, and the uppercase second one is never checked.
  EXPECT_EQ(mandFrom(req, res).value_or("?"), "erste");
}
