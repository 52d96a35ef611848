/*
 * Tests the mail helpers and the message builder. validAddr checks an address, wrap76 cuts text
 * into lines, encodeWord writes header text as encoded words, and base64Decode reads base64.
 * parseMailRequest reads a send request's JSON into a MailRequest. buildMail assembles the full
 * multipart message from that request and a map of file names to contents. Many cases check that a
 * line break in user text never reaches a header unencoded.
 */
#include "services/mail.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/base64.h"

namespace {

TEST(ValidAddr, AcceptsOneAtAndRefusesSeparatorsAndLength) {
  // The domain part is 10 characters, so 244 x's make an address of 254 in all.
  std::string local254 = std::string(254 - 10, 'x') + "@muster.ch";
  ASSERT_EQ(local254.size(), 254u);
  // 254 characters is the longest accepted address, and the first bad case adds one more.
  for (const std::string& ok : {std::string("a@b.ch"), std::string("info+rechnung@muster-ag.ch"), local254})
    EXPECT_TRUE(validAddr(ok)) << ok;
  // A second @, a missing @, blanks, tabs, commas, semicolons, angle brackets and any line end are
  // refused, so an address cannot add a header line such as Bcc.
  for (const std::string& bad :
       {local254 + "x", std::string("a@b@c.ch"), std::string("ab.ch"), std::string("a b@c.ch"),
        std::string("a,b@c.ch"), std::string("a;b@c.ch"), std::string("<a@b.ch>"),
        std::string("a@b.ch\r\nBcc: x@y.ch"), std::string("a@b.ch\n"), std::string("a\t@b.ch")})
    EXPECT_FALSE(validAddr(bad)) << bad;
}

// Lines are 76 characters joined by CRLF with no break after the last. So 77 characters give 76, a
// CRLF and one, and an empty text stays empty.
TEST(Wrap76, CutsIntoLinesWithoutATrailingBreak) {
  std::string a76(76, 'a');
  EXPECT_EQ(wrap76(""), "");
  EXPECT_EQ(wrap76("abc"), "abc");
  EXPECT_EQ(wrap76(a76), a76);
  EXPECT_EQ(wrap76(a76 + "b"), a76 + "\r\nb");
  EXPECT_EQ(wrap76(a76 + a76), a76 + "\r\n" + a76);
}

// Printable ASCII stays as it is. Anything else turns the whole text into one Q-encoded UTF-8
// word, with underscores for blanks and =C3=BC for the two bytes of ü, and CR and LF as =0D=0A.
TEST(EncodeWord, LeavesPrintableAsciiAndEncodesEverythingElse) {
  EXPECT_EQ(encodeWord("Meine Firma GmbH"), "Meine Firma GmbH");
  EXPECT_EQ(encodeWord("Zahlungserinnerung für RE-2025-014"),
            "=?utf-8?q?Zahlungserinnerung_f=C3=BCr_RE-2025-014?=");
  // A line break can never start a header of its own.
  EXPECT_EQ(encodeWord("Offerte\r\nBcc: x@y.ch"), "=?utf-8?q?Offerte=0D=0ABcc:_x@y.ch?=");
  // With true as second argument, comma and ampersand are also encoded, as =2C and =26.
  EXPECT_EQ(encodeWord("Müller, Hans & Co", true), "=?utf-8?q?M=C3=BCller=2C_Hans_=26_Co?=");
}

// 40 ü are 80 bytes at 6 characters each. Ten of them (60) plus the 12 characters of the word's
// start and end make 72, within 75, while eleven would make 78. So the text splits into four words
// of ten joined by single blanks, never inside a character.
TEST(EncodeWord, SplitsLongTextIntoWordsOfAtMost75WithoutCuttingCharacters) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ü";
  std::string out = encodeWord(text);
  std::string word10 = "=?utf-8?q?";
  for (int i = 0; i < 10; ++i) word10 += "=C3=BC";
  word10 += "?=";
  EXPECT_EQ(out, word10 + " " + word10 + " " + word10 + " " + word10);
}

// Only whole padded groups of four decode, and CRLF inside is skipped. Missing padding, padding in
// the middle, stray characters and text after a padded group are refused. The last four cases set
// the unused low bits of the final character, so each byte string has one accepted spelling.
TEST(Base64, DecodesPaddedTextAndRefusesTheRest) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},           {"YQ==", "a"},       {"YWI=", "ab"},          {"YWJj", "abc"},
      {"YW\r\nJj", "abc"}, {"YQ", std::nullopt}, {"Y===", std::nullopt}, {"YQ==YQ==", std::nullopt},
      {"YW=j", std::nullopt}, {"YW!j", std::nullopt}, {"YWJjZA", std::nullopt},
      // the same bytes in spellings whose unused low bits are set
      {"YR==", std::nullopt}, {"YX==", std::nullopt}, {"YWJ=", std::nullopt}, {"YWL=", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64Decode(c.in), c.out) << c.in;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // A round trip over all 256 byte values must give the bytes back.
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(ParseMailRequest, RefusesWrongTypesAndKeepsMissingFieldsEmpty) {
  // Refused: non-objects, a to that is not a list, a port that is a string, fractional or above
  // 65535, and non-string list members or attachment names.
  for (const char* bad : {"nope", "[]", R"({"to":"a@b.ch"})", R"({"smtp":{"port":"587"}})",
                          R"({"smtp":{"port":1.5}})", R"({"smtp":{"port":70000}})",
                          R"({"attachments":[1]})", R"({"attachments":[{"name":3}]})",
                          R"({"smtp":"x"})", R"({"to":[1]})"})
    EXPECT_FALSE(parseMailRequest(bad)) << bad;
  // Missing fields and a null cc stay empty, and a missing port reads as 0.
  auto r = parseMailRequest(
      R"({"smtp":{"host":"mail.ch","from":"a@b.ch"},"cc":null,"to":["c@d.ch"],"attachments":[{"name":"x","type":"y"}]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->smtp.host, "mail.ch");
  EXPECT_EQ(r->smtp.port, 0);
  EXPECT_EQ(r->to, std::vector<std::string>{"c@d.ch"});
  EXPECT_TRUE(r->cc.empty());
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0].name, "x");
}

// The random and time-dependent parts are read back from the message; the rest is compared whole.
TEST(BuildMail, WritesTheMessageByteForByte) {
  MailRequest req;
  req.smtp.from = "buchhaltung@muster.ch";
  req.smtp.name = "Müller & Co";
  req.to = {"kunde@beispiel.ch", "zweiter@beispiel.ch"};
  req.cc = {"kopie@beispiel.ch"};
  req.subject = "Rechnung RE-2025-014";
  req.text = "a\nb";
  // The map sorts the files, so the expected parts list a.csv before b.pdf. Each part's type
  // follows its extension.
  std::map<std::string, std::string> files = {{"b.pdf", "%PDF"}, {"a.csv", "x;y\n"}};
  std::string m = buildMail(files, req);

  std::smatch date, id, boundary;
  // The Date header needs a day name, a two-digit day, a month name, a four-digit year, the time
  // and a numeric zone. Its captured value is then spliced into the expected text.
  ASSERT_TRUE(std::regex_search(m, date, std::regex(R"(\r\nDate: ((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4})\r\n)")));
  // The Message-ID is 32 lowercase hex digits at the sender's domain.
  ASSERT_TRUE(std::regex_search(m, id, std::regex(R"(Message-ID: <([0-9a-f]{32})@muster\.ch>)")));
  ASSERT_TRUE(std::regex_search(m, boundary, std::regex(R"re(boundary="(quendra-[0-9a-f]{24})")re")));
  std::string b = boundary[1];
  // The body a\nb is sent as a, CRLF, b, whose base64 is YQ0KYg==. Each part carries its own
  // headers and base64 text, and the closing boundary ends in two hyphens.
  std::string want =
      "From: =?utf-8?q?M=C3=BCller_=26_Co?= <buchhaltung@muster.ch>\r\n"
      "To: kunde@beispiel.ch, zweiter@beispiel.ch\r\n"
      "Cc: kopie@beispiel.ch\r\n"
      "Subject: Rechnung RE-2025-014\r\n"
      "Date: " + date[1].str() + "\r\n"
      "Message-ID: <" + id[1].str() + "@muster.ch>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n"
      "--" + b + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "YQ0KYg==\r\n"
      "--" + b + "\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"a.csv\"\r\n\r\neDt5Cg==\r\n"
      "--" + b + "\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"b.pdf\"\r\n\r\nJVBERg==\r\n"
      "--" + b + "--\r\n";
  EXPECT_EQ(m, want);
  // A second build must not contain the first message's boundary anywhere.
  EXPECT_EQ(buildMail(files, req).find(b), std::string::npos) << "a fresh boundary per message";
}

// An empty sender name gives the bare address, a plain name goes before the address in angle
// brackets, and a name with a comma is quoted. A name with a line break is encoded, including its
// colon, so it cannot start a Bcc header.
TEST(BuildMail, SenderAndFileNameForms) {
  MailRequest req;
  req.smtp.from = "a@b.ch";
  req.to = {"c@d.ch"};
  struct Case {
    std::string name, from;
  } senders[] = {
      {"", "From: a@b.ch\r\n"},
      {"Meine Firma GmbH", "From: Meine Firma GmbH <a@b.ch>\r\n"},
      {"Muster, Hans", "From: \"Muster, Hans\" <a@b.ch>\r\n"},
      {"Evil\r\nBcc: x@y.ch", "From: =?utf-8?q?Evil=0D=0ABcc=3A_x=40y=2Ech?= <a@b.ch>\r\n"},
  };
  for (const Case& c : senders) {
    req.smtp.name = c.name;
    EXPECT_TRUE(buildMail({}, req).starts_with(c.from)) << c.name;
  }
  // A quote in a file name is escaped with a backslash inside the quoted filename, and a non-ASCII
  // name becomes an encoded word inside the quotes.
  std::string m = buildMail({{"Offerte \"neu\".pdf", "x"}, {"Prüfung.pdf", "y"}}, req);
  EXPECT_NE(m.find("filename=\"Offerte \\\"neu\\\".pdf\"\r\n"), std::string::npos);
  EXPECT_NE(m.find("filename=\"=?utf-8?q?Pr=C3=BCfung.pdf?=\"\r\n"), std::string::npos);
}

}  // namespace
