#include "store/envelope.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

void PrintTo(const JwkPub& pub, std::ostream* os) { *os << "{x: \"" << pub.x << "\", y: \"" << pub.y << "\"}"; }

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

TEST(Envelope, FindsTheEndOfLongStringsWhereverItFalls) {
  // Long strings are checked in blocks: whatever ends or breaks the plain run (end quote, escape,
  // control byte, UTF-8 good or bad) must count at every offset, inside a block, on its edge and
  // in the tail after the last whole block.
  const std::string stops[] = {"\"", "\\n", "\\u00e4", "\\x", "\x01", "\x7F", "\xC3\xA4", "\xF0\x9F\x98\x80",
                               "\xC3", "\xFF", "\xED\xA0\x80"};
  for (const std::string& stop : stops) {
    for (size_t at = 0; at < 200; ++at) {
      std::string text = "{\"quendra\":3,\"ct\":\"" + std::string(at, 'Q') + stop + std::string(at % 7 * 13, 'Q') + "\"}";
      Envelope env = readEnvelope(text);
      ASSERT_EQ(env.json, Json::accept(text)) << "stop " << stop << " at " << at;
      EXPECT_EQ(env.encrypted, env.json);
    }
  }
}

TEST(Envelope, ScansAMaximalEnvelopeWithEscapesAndUnicode) {
  // 200 MiB as the browser application writes it, with the user texts of the key entries and
  // escapes spread over the whole length; then single faults near the end, off every block edge.
  const size_t size = 200u * 1024 * 1024;
  const std::string head = R"({"quendra":3,"app":"QUENDRA","keys":[{"login":"m\u00fcller","name":"Zürich 😀 \"Ä\""}],"ct":")";
  const std::string tail = R"(","ws":{"v":1,"pub":{"kty":"EC","crv":"P-256","x":"x\u0041","y":"Yÿ"},"w":"AAAA"}})";
  const std::string chunk = std::string(4093, 'A') + "\\/ä😀" + "Zz09+/";
  std::string text = head;
  text.reserve(size);
  while (text.size() + chunk.size() + tail.size() + 8192 <= size) text += chunk;
  text += std::string(size - text.size() - tail.size(), 'B') + tail;
  ASSERT_EQ(text.size(), size);
  Envelope env = readEnvelope(text);
  EXPECT_TRUE(env.json);
  EXPECT_TRUE(env.encrypted);
  EXPECT_EQ(env.pub, (JwkPub{"xA", "Yÿ"}));
  EXPECT_TRUE(Json::accept(text)) << "the parser agrees";

  struct Fault {
    size_t before;  // bytes before the start of tail: the last 8192 are all 'B'
    std::string bytes;
  } faults[] = {{1, "\x1F"}, {70, "\\q"}, {129, "\xC3("}, {3000, "\xE2\x82"}, {5000, "\\ud83d"}, {100'001, "\x01"}};
  for (const Fault& f : faults) {
    size_t at = size - tail.size() - f.before;
    std::string saved = text.substr(at, f.bytes.size());
    text.replace(at, f.bytes.size(), f.bytes);
    EXPECT_FALSE(readEnvelope(text).json) << "fault " << f.before << " bytes before the end of ct";
    text.replace(at, f.bytes.size(), saved);
  }
}

}  // namespace
