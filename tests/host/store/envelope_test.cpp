#include "store/envelope.h"

#include <gtest/gtest.h>

namespace {

TEST(Envelope, ValidatesJsonLikeAStrictParser) {
  // Each case is checked against nlohmann's own verdict, so the scanner neither lets through
  // what a parser would refuse nor refuses what it takes.
  const char* cases[] = {
      "{}", "[]", "0", "-0", "1.5e+3", "\"x\"", "true", "null", " {\"a\" : [1, {\"b\":null}] } ",
      "\xEF\xBB\xBF{}", "{\"s\":\"\\u00e4\\ud83d\\ude00\\n\\/\"}", "{\"s\":\"\xC3\xA4\xF0\x9F\x98\x80\"}",
      "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{,}", "[1 2]", "{\"a\" 1}", "{1:2}", "01", "1.", ".5", "-",
      "1e", "+1", "tru", "nul", "[true false]", "\"a", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", "\"\t\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"",
      "\"\xFF\"", "{} {}", "[[[[]]]]", "[[[[]]]", "{\"a\":{\"b\":{\"c\":[]}}}", "NaN",
  };
  for (const char* text : cases) {
    EXPECT_EQ(readEnvelope(text).json, Json::accept(text)) << "'" << text << "'";
  }
  std::string deep(100'000, '[');
  EXPECT_FALSE(readEnvelope(deep).json) << "deep nesting is refused without exhausting the stack";
  EXPECT_TRUE(readEnvelope(deep + std::string(100'000, ']')).json);
}

TEST(Envelope, AcceptsOnlyAnIntegerQuendraOfAtLeastTwoAtTheTop) {
  struct Case {
    const char* text;
    bool encrypted;
  } cases[] = {
      {R"({"quendra":2})", true},
      {R"({"ct":"x","quendra":3})", true},
      {R"({"quendra":18446744073709551615})", true},
      {R"({"\u0071uendra":3})", true},
      {R"({"quendra":1,"quendra":3})", true},
      {R"({"quendra":3,"quendra":1})", false},
      {R"({"quendra":1})", false},
      {R"({"quendra":-2})", false},
      {R"({"quendra":3.5})", false},
      {R"({"quendra":3.0})", false},
      {R"({"quendra":3e0})", false},
      {R"({"quendra":"3"})", false},
      {R"({"quendra":true})", false},
      {R"({"quendra":[3]})", false},
      {R"({"quendra":99999999999999999999})", false},
      {R"({"x":{"quendra":3}})", false},
      {R"([{"quendra":3}])", false},
      {R"("quendra")", false},
  };
  for (const Case& c : cases) EXPECT_EQ(readEnvelope(c.text).encrypted, c.encrypted) << c.text;
}

TEST(Envelope, ReadsTheWriteKeyOnlyFromATopLevelWsObject) {
  struct Case {
    const char* text;
    std::optional<JwkPub> pub;
  } cases[] = {
      {R"({"quendra":3,"ws":{"pub":{"x":"ab","y":"cd"},"w":"z"}})", JwkPub{"ab", "cd"}},
      {R"({"ws":{"w":{"pub":{"x":"no"}},"pub":{"y":"cd","x":"a\u0062"}},"quendra":3})", JwkPub{"ab", "cd"}},
      {R"({"quendra":3,"ws":{}})", JwkPub{"", ""}},
      {R"({"quendra":3,"ws":{"pub":null}})", JwkPub{"", ""}},
      {R"({"quendra":3,"ws":{"pub":{"x":1,"y":"cd"}}})", JwkPub{"", "cd"}},
      {R"({"quendra":3,"ws":{"pub":{"x":"ab"}},"ws":{"pub":{"y":"cd"}}})", JwkPub{"", "cd"}},
      // A repeated member has its last value, as in JSON.parse, whatever that value is.
      {R"({"quendra":3,"ws":{"pub":{"x":"ab","y":"cd","x":"ef"}}})", JwkPub{"ef", "cd"}},
      {R"({"quendra":3,"ws":{"pub":{"x":"ab","y":"cd","x":1}}})", JwkPub{"", "cd"}},
      {R"({"quendra":3,"ws":{"pub":{"x":"ab","y":"cd","y":{"y":"cd"}}}})", JwkPub{"ab", ""}},
      {R"({"quendra":3,"ws":{"pub":{"x":"ab","y":"cd"},"pub":null}})", JwkPub{"", ""}},
      {R"({"quendra":3})", std::nullopt},
      {R"({"quendra":3,"ws":null})", std::nullopt},
      {R"({"quendra":3,"ws":"x"})", std::nullopt},
      {R"({"quendra":3,"ws":{"pub":{"x":"a"}},"ws":[]})", std::nullopt},
      {R"({"quendra":3,"inner":{"ws":{"pub":{"x":"a"}}}})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readEnvelope(c.text).pub, c.pub) << c.text;
}

}  // namespace
