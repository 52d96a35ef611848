#include "store/writekey.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/sha256.h"
#include "support/store_support.h"

namespace {

class WriteKey : public StoreTest {
 protected:
  WriteKey() {
    EXPECT_TRUE(makeDirs(ctx.company("a")));
  }
  TestKey key;
};

TEST(Base64, UrlFormDecodesOnlyItsOwnUnpaddedAlphabet) {
  EXPECT_EQ(base64UrlDecode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64UrlDecode("aGk"), "hi");
  EXPECT_EQ(base64UrlDecode(""), "");
  for (const char* bad : {"+/8", "aGk=", "a", "aGk!", "aG k"}) EXPECT_FALSE(base64UrlDecode(bad)) << bad;
  for (const char* bad : {"-_8=", "aGk", "aGk=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST_F(WriteKey, KeysMustBe32ByteCoordinatesOfAPointOnTheCurve) {
  JwkPub good = key.pub();
  EXPECT_TRUE(validKey(good));
  std::string ones = base64Text(std::string(32, '\x01'), true);
  std::vector<JwkPub> bad = {
      {ones, ones},
      {good.x, good.x},
      {"", good.y},
      {good.x + "A", good.y},
      {good.x.substr(1), good.y},
      {base64Text(std::string(32, '\0'), true), base64Text(std::string(32, '\0'), true)},
  };
  for (const JwkPub& pub : bad) EXPECT_FALSE(validKey(pub)) << pub.x << " " << pub.y;
}

TEST_F(WriteKey, TimeWindowIsExactlyThreeHundredSecondsEitherWay) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    milliseconds offset;
    bool accepted;
  } cases[] = {
      {seconds(0), true},    {seconds(300), true},  {seconds(-300), true},
      {milliseconds(300'001), false}, {milliseconds(-300'001), false}, {seconds(301), false},
  };
  for (const Case& c : cases) {
    auto req = key.request("PUT", "/api/data?m=a", "doc", clock.t + c.offset);
    EXPECT_EQ(verifySigned(ctx, req, sha256Hex("doc"), key.pub()), c.accepted) << c.offset.count();
  }
}

TEST_F(WriteKey, SignatureCoversMethodUriStampAndContent) {
  auto req = key.request("PUT", "/api/data?m=a", "doc", clock.t);
  EXPECT_EQ(canonicalText("PUT", "/api/data?m=a", "17", sha256Hex("")),
            "PUT\n/api/data?m=a\n17\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto changed = [&](auto edit) {
    httplib::Request r = req;
    std::string content = "doc";
    edit(r, content);
    return verifySigned(ctx, r, sha256Hex(content), key.pub());
  };
  EXPECT_FALSE(changed([](auto& r, auto&) { r.method = "POST"; }));
  EXPECT_FALSE(changed([](auto& r, auto&) { r.target = "/api/data?m=b"; }));
  EXPECT_FALSE(changed([](auto&, auto& c) { c = "doc2"; }));
  EXPECT_FALSE(changed([](auto& r, auto&) {
    std::string ts = r.get_header_value("X-QD-Ts");
    r.headers.erase("X-QD-Ts");
    r.set_header("X-QD-Ts", "0" + ts);
  }));
  TestKey other;
  EXPECT_FALSE(verifySigned(ctx, req, sha256Hex("doc"), other.pub()));
  EXPECT_TRUE(verifySigned(ctx, req, sha256Hex("doc"), key.pub()));
}

TEST_F(WriteKey, AcceptedSignaturesCannotBeReplayedAndAreForgottenAfterTenMinutes) {
  auto req = key.request("DELETE", "/api/mandanten?m=a", "", clock.t);
  EXPECT_TRUE(verifySigned(ctx, req, sha256Hex(""), key.pub()));
  EXPECT_FALSE(verifySigned(ctx, req, sha256Hex(""), key.pub()));
  EXPECT_EQ(ctx.replay.size(), 1u);
  clock.t += std::chrono::seconds(601);
  auto later = key.request("DELETE", "/api/mandanten?m=a", "", clock.t);
  EXPECT_TRUE(verifySigned(ctx, later, sha256Hex(""), key.pub()));
  EXPECT_EQ(ctx.replay.size(), 1u) << "the old entry is dropped";
}

TEST_F(WriteKey, PinsAreReadOnlyWhenTheyHoldAnX) {
  auto folder = ctx.company("a");
  EXPECT_FALSE(loadPin(folder));
  for (const char* text : {"", "not json", "[]", R"({"x":""})", R"({"x":5,"y":"b"})"}) {
    ASSERT_TRUE(writeFile(folder / "writer.json", text));
    EXPECT_FALSE(loadPin(folder)) << text;
  }
  ASSERT_TRUE(savePin(folder, key.pub()));
  EXPECT_EQ(loadPin(folder), key.pub());
  EXPECT_EQ(*readFile(folder / "writer.json"), R"({"x":")" + key.pub().x + R"(","y":")" + key.pub().y + R"("})");
}

TEST_F(WriteKey, WriterForWithoutACompanyIsRefusedOnceAnyCompanyIsPinned) {
  httplib::Request unsigned_;
  unsigned_.method = "POST";
  unsigned_.target = "/api/backupdir";
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}")));
  ASSERT_TRUE(makeDirs(ctx.company("b")));
  ASSERT_TRUE(savePin(ctx.company("b"), key.pub()));
  EXPECT_FALSE(writerFor(ctx, unsigned_, sha256Hex("{}")));
  unsigned_.params.emplace("m", "a");
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}"))) << "company a is not pinned";
  auto req = key.request("POST", "/api/backupdir?m=b", "{}", clock.t);
  req.params.emplace("m", "b");
  EXPECT_TRUE(writerFor(ctx, req, sha256Hex("{}")));
}

TEST_F(WriteKey, WriterForIsRefusedWhenTheCompaniesCannotBeListed) {
  httplib::Request unsigned_;
  unsigned_.method = "POST";
  unsigned_.target = "/api/backupdir";
  std::filesystem::remove_all(ctx.companies());
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}"))) << "no companies yet";
  ASSERT_TRUE(writeFile(ctx.companies(), "a file where the folder belongs"));
  EXPECT_FALSE(writerFor(ctx, unsigned_, sha256Hex("{}")));
}

}  // namespace
