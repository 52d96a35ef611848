/*
 * Tests appendSeal and readSeals, which log seals of a chain head (a decimal count, a space and 64
 * lowercase hex digits) to a file in a folder and read them back. Each test advances the fake
 * clock through after() before appending, and counts() lists the sealed counts in file order.
 */
#include "store/seals.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/store_support.h"

namespace {

const std::string kHash(64, 'a');
const std::string kOther(64, 'b');

class Seals : public StoreTest {
 protected:
  // Every test writes into folder, so it is created before any append; dir already exists because
  // the base fixture is built first.
  Seals() {
    EXPECT_TRUE(makeDirs(folder));
  }
  std::vector<long long> counts() {
    std::vector<long long> out;
    for (const Seal& s : readSeals(folder)) out.push_back(s.n);
    return out;
  }
  // Offsets add up: after(3) then after(6) leaves the clock 9 seconds past the start.
  void after(int seconds, const std::string& head) {
    clock.t += std::chrono::seconds(seconds);
    EXPECT_TRUE(appendSeal(ctx, folder, head));
  }
  std::filesystem::path folder = dir.path() / "m";
};

// Seals at 0 s (count 10); 3 s and 9 s are too soon, so 11 and 12 are dropped; at 10 s, 13 is
// sealed.
TEST_F(Seals, AGrowingChainIsSealedAtMostOnceInTenSeconds) {
  after(0, "10 " + kHash);
  after(3, "11 " + kHash);
  after(6, "12 " + kHash);
  EXPECT_EQ(counts(), (std::vector<long long>{10}));
  after(1, "13 " + kHash);
  EXPECT_EQ(counts(), (std::vector<long long>{10, 13})) << "10 seconds after the first seal";
  // The seal's stamp is the clock at append time, not anything taken from the head.
  EXPECT_EQ(readSeals(folder)[1].t, "2026-01-01T00:00:10Z");
}

// After 4 and 3 are sealed at once, "10" comes one second after the seal of 3, so the grown chain
// waits.
TEST_F(Seals, AnUnmovedHeadIsNeverSealedAndAShorterChainAlwaysAtOnce) {
  after(0, "10 " + kHash);
  after(3600, "10 " + kHash);
  EXPECT_EQ(counts(), (std::vector<long long>{10}));
  after(1, "4 " + kOther);
  after(1, "3 " + kOther);
  after(1, "10 " + kOther);
  EXPECT_EQ(counts(), (std::vector<long long>{10, 4, 3}));
}

// Rejected in turn: empty, 63 hex digits, uppercase hex, a 10-digit count, a double space, a
// non-digit count and a trailing field.
TEST_F(Seals, MalformedHeadsAreIgnored) {
  for (const std::string& head : {std::string(""), "1 " + kHash.substr(1), "1 " + std::string(64, 'A'),
                                  "1234567890 " + kHash, "1  " + kHash, "x " + kHash, "1 " + kHash + " 2"}) {
    after(100, head);
  }
  EXPECT_TRUE(counts().empty());
  // Surrounding blanks and the line ending are stripped, and a 9-digit count is still accepted.
  after(100, " \t123456789 " + kHash + "\r\n");
  EXPECT_EQ(counts(), (std::vector<long long>{123456789}));
}

TEST_F(Seals, ATornLastLineDoesNotSpoilTheNextSeal) {
  // The file ends inside a line with no newline.
  ASSERT_TRUE(writeFile(folder / "protokoll-siegel.log", "2026-01-01T00:00:00Z 5 " + kHash + "\n2026-01-01T00:0"));
  after(10, "7 " + kHash);
  // The torn fragment is never read as a seal.
  EXPECT_EQ(counts(), (std::vector<long long>{5, 7}));
  // The new seal starts on a fresh line, so the file ends with a newline again.
  EXPECT_EQ(readFile(folder / "protokoll-siegel.log")->back(), '\n');
}

// Reading ends at the 70,000-character line, so the good line after it is lost.
TEST_F(Seals, ReadingStopsAtAnOverlongLine) {
  std::string good = "2026-01-01T00:00:00Z 5 " + kHash + "\n";
  ASSERT_TRUE(writeFile(folder / "protokoll-siegel.log", good + std::string(70'000, 'x') + "\n" + good));
  EXPECT_EQ(counts(), (std::vector<long long>{5}));
}

}  // namespace
