/*
 * Tests the write-key checks: base64 decoding, public-key validation, request signatures with a
 * time window and replay memory, the pin files writer.json and writer.pending.json, and writerFor.
 * TestKey signs requests the way the client does, and the fixture's fake clock supplies the time
 * that both signing and verifySigned see. Pin tests stage, commit or settle a pin, then read it
 * back through loadPin.
 */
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

// "aGl" and "aR" have set bits past the last full byte, so only canonical spellings decode.
TEST(Base64, UrlFormDecodesOnlyItsOwnUnpaddedAlphabet) {
  EXPECT_EQ(base64UrlDecode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64UrlDecode("aGk"), "hi");
  EXPECT_EQ(base64UrlDecode(""), "");
  for (const char* bad : {"+/8", "aGk=", "a", "aGk!", "aG k", "aGl", "aR"}) EXPECT_FALSE(base64UrlDecode(bad)) << bad;
  // The standard form needs its own alphabet and exactly the padding the length calls for.
  for (const char* bad : {"-_8=", "aGk", "aGk=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

// The bad keys cover a point off the curve, a y that does not match its x, an empty coordinate,
// one character too many or too few, and zero coordinates.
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

// The stamp is in milliseconds, so 300.001 s is refused while exactly 300 s is accepted. Each case
// has its own stamp, so no signature repeats and replay memory plays no part.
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

// The signed text is the method, target, X-QD-Ts stamp and content hash, joined by newlines.
TEST_F(WriteKey, SignatureCoversMethodUriStampAndContent) {
  auto req = key.request("PUT", "/api/data?m=a", "doc", clock.t);
  EXPECT_EQ(canonicalText("PUT", "/api/data?m=a", "17", sha256Hex("")),
            "PUT\n/api/data?m=a\n17\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Each edit works on a copy; the original request is never accepted here, so it stays usable
  // until the last check.
  auto changed = [&](auto edit) {
    httplib::Request r = req;
    std::string content = "doc";
    edit(r, content);
    return verifySigned(ctx, r, sha256Hex(content), key.pub());
  };
  EXPECT_FALSE(changed([](auto& r, auto&) { r.method = "POST"; }));
  EXPECT_FALSE(changed([](auto& r, auto&) { r.target = "/api/data?m=b"; }));
  EXPECT_FALSE(changed([](auto&, auto& c) { c = "doc2"; }));
  // A leading zero keeps the number but changes the text, which shows the stamp is signed as
  // written.
  EXPECT_FALSE(changed([](auto& r, auto&) {
    std::string ts = r.get_header_value("X-QD-Ts");
    r.headers.erase("X-QD-Ts");
    r.set_header("X-QD-Ts", "0" + ts);
  }));
  TestKey other;
  EXPECT_FALSE(verifySigned(ctx, req, sha256Hex("doc"), other.pub()));
  // The failed checks above did not spend the original signature.
  EXPECT_TRUE(verifySigned(ctx, req, sha256Hex("doc"), key.pub()));
}

TEST_F(WriteKey, AcceptedSignaturesCannotBeReplayedAndAreForgottenAfterTenMinutes) {
  auto req = key.request("DELETE", "/api/mandanten?m=a", "", clock.t);
  EXPECT_TRUE(verifySigned(ctx, req, sha256Hex(""), key.pub()));
  EXPECT_FALSE(verifySigned(ctx, req, sha256Hex(""), key.pub()));
  EXPECT_EQ(ctx.replay.size(), 1u);
  // At 601 seconds the entry is older than ten minutes; the old request also lies outside the
  // 300-second window.
  clock.t += std::chrono::seconds(601);
  auto later = key.request("DELETE", "/api/mandanten?m=a", "", clock.t);
  EXPECT_TRUE(verifySigned(ctx, later, sha256Hex(""), key.pub()));
  EXPECT_EQ(ctx.replay.size(), 1u) << "the old entry is dropped";
}

// ECDSA accepts (r, s) and (r, n - s) alike, and base64 has spellings whose unused low bits
// differ: none of them may carry an accepted signature a second time.
TEST_F(WriteKey, NoOtherSpellingOfAnAcceptedSignatureIsAcceptedAgain) {
  // Replaces s, bytes 32 to 63 of the raw signature, with n - s, then re-encodes it in standard
  // base64.
  auto twinOf = [](const std::string& sig) {
    std::string raw = *base64Decode(sig);
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
    BN_sub(s, n, s);
    BN_bn2binpad(s, reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    BN_free(s);
    BN_free(n);
    return base64Encode(raw);
  };
  auto respelled = [](const std::string& sig) {  // 64 bytes: the last group holds 4 unused bits
    std::string out = sig;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 64 bytes encode to 88 characters ending in "=="; index 85 is the last data character, and
    // flipping its lowest bit changes only unused bits.
    out[85] = alphabet[alphabet.find(out[85]) ^ 1];
    return out;
  };
  // Even rounds accept the signature as signed and odd rounds accept its twin first, so both
  // orders are tried.
  for (int i = 0; i < 4; ++i) {  // a fresh signature has a low or a high s; either may come first
    auto req = key.request("DELETE", "/api/mandanten?m=a", "", clock.t);
    std::string sig = req.get_header_value("X-QD-Sig");
    auto with = [&](const std::string& text) {
      httplib::Request r = req;
      r.headers.erase("X-QD-Sig");
      r.set_header("X-QD-Sig", text);
      return verifySigned(ctx, r, sha256Hex(""), key.pub());
    };
    EXPECT_TRUE(with(i % 2 ? twinOf(sig) : sig)) << "first use";
    EXPECT_FALSE(with(sig));
    EXPECT_FALSE(with(twinOf(sig)));
    EXPECT_FALSE(with(respelled(sig)));
    EXPECT_FALSE(with(respelled(twinOf(sig))));
  }
}

TEST_F(WriteKey, PinsAreReadOnlyWhenTheyHoldAnX) {
  auto folder = ctx.company("a");
  EXPECT_FALSE(loadPin(folder));
  // Each text fails to give a pin: empty, not JSON, not an object, an empty x, or an x that is not
  // a string.
  for (const char* text : {"", "not json", "[]", R"({"x":""})", R"({"x":5,"y":"b"})"}) {
    ASSERT_TRUE(writeFile(folder / "writer.json", text));
    EXPECT_FALSE(loadPin(folder)) << text;
  }
  ASSERT_TRUE(stagePin(folder, key.pub()));
  ASSERT_TRUE(commitPin(folder));
  EXPECT_EQ(loadPin(folder), key.pub());
  // Committing moves the staged pin into place, leaving no pending file.
  EXPECT_FALSE(fs::exists(folder / "writer.pending.json"));
  EXPECT_EQ(*readFile(folder / "writer.json"), R"({"x":")" + key.pub().x + R"(","y":")" + key.pub().y + R"("})");
}

// A save that moves the pin is cut off after staging it (before or after its document was
// stored): the pin in force, and what the next start settles on, is the key of the stored document.
TEST_F(WriteKey, AStagedPinCountsOnlyOnceItsDocumentIsStored) {
  TestKey stagedKey;
  const JwkPub old = key.pub(), staged = stagedKey.pub();
  auto folder = ctx.company("a");
  auto doc = [](const JwkPub& k) { return R"({"quendra":3,"ws":{"pub":{"x":")" + k.x + R"(","y":")" + k.y + R"("}}})"; };
  struct Case {
    const char* what;
    bool pinned;          // writer.json holds key before the save
    const JwkPub* stored; // the key of the stored document (none: no document)
    const JwkPub* pin;    // the pin in force (none: unpinned)
  } cases[] = {
      {"first pin, document not stored", false, nullptr, nullptr},
      {"first pin, document stored", false, &staged, &staged},
      {"move, document not stored", true, &old, &old},
      {"move, document stored", true, &staged, &staged},
  };
  // Each case starts from an empty company folder.
  for (const Case& c : cases) {
    fs::remove_all(folder);
    ASSERT_TRUE(makeDirs(folder));
    if (c.pinned) {
      ASSERT_TRUE(writeFile(folder / "writer.json", R"({"x":")" + old.x + R"(","y":")" + old.y + R"("})"));
    }
    if (c.stored) {
      ASSERT_TRUE(writeFile(folder / "daten.json", doc(*c.stored)));
    }
    ASSERT_TRUE(stagePin(folder, staged));
    auto want = c.pin ? std::optional<JwkPub>(*c.pin) : std::nullopt;
    // While a pin is staged, loadPin follows the stored document's key: the staged pin counts only
    // if the document names it, otherwise the previous pin, or none.
    EXPECT_EQ(loadPin(folder), want) << c.what;
    ASSERT_TRUE(settlePin(folder)) << c.what;
    EXPECT_FALSE(fs::exists(folder / "writer.pending.json")) << c.what;
    EXPECT_EQ(loadPin(folder), want) << c.what << ", settled";
    // writer.json exists after settling exactly when a pin is in force.
    EXPECT_EQ(fs::exists(folder / "writer.json"), c.pin != nullptr) << c.what;
  }
  EXPECT_TRUE(settlePin(folder)) << "nothing staged";
}

TEST_F(WriteKey, WriterForWithoutACompanyIsRefusedOnceAnyCompanyIsPinned) {
  httplib::Request unsigned_;
  unsigned_.method = "POST";
  unsigned_.target = "/api/backupdir";
  // Without an m parameter and with no company pinned, an unsigned request passes.
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}")));
  ASSERT_TRUE(makeDirs(ctx.company("b")));
  ASSERT_TRUE(stagePin(ctx.company("b"), key.pub()));
  ASSERT_TRUE(commitPin(ctx.company("b")));
  EXPECT_FALSE(writerFor(ctx, unsigned_, sha256Hex("{}")));
  // params is filled by hand because the target is not parsed into it here.
  unsigned_.params.emplace("m", "a");
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}"))) << "company a is not pinned";
  auto req = key.request("POST", "/api/backupdir?m=b", "{}", clock.t);
  req.params.emplace("m", "b");
  // A request for the pinned company passes once it is signed with the pinned key.
  EXPECT_TRUE(writerFor(ctx, req, sha256Hex("{}")));
}

TEST_F(WriteKey, WriterForIsRefusedWhenTheCompaniesCannotBeListed) {
  httplib::Request unsigned_;
  unsigned_.method = "POST";
  unsigned_.target = "/api/backupdir";
  std::filesystem::remove_all(ctx.companies());
  // A missing companies folder counts as no companies.
  EXPECT_TRUE(writerFor(ctx, unsigned_, sha256Hex("{}"))) << "no companies yet";
  ASSERT_TRUE(writeFile(ctx.companies(), "a file where the folder belongs"));
  // A file in its place makes the listing fail, and writerFor refuses rather than passing.
  EXPECT_FALSE(writerFor(ctx, unsigned_, sha256Hex("{}")));
}

}  // namespace
