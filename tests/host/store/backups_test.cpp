/*
 * Tests dailyBackup and the time-text readers parseLocalStamp and parseRfc3339. dailyBackup copies
 * a document into a backups folder beside it, under a name with the local date. It keeps that
 * day's first copy and removes the oldest dated copies beyond sixty. The tests move clock.t, which
 * decides the date in the name, to reach a new day.
 */
#include "store/backups.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/store_support.h"
#include "base/timetext.h"

namespace {

class DailyBackup : public StoreTest {
 protected:
  // Only the document folder is made here; the backups folder must appear only once there is a
  // document.
  DailyBackup() { EXPECT_TRUE(makeDirs(folder)); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Dates are written year first, so sorted names are in date order, and other.txt sorts after
    // every dated name.
    for (const auto& e : std::filesystem::directory_iterator(folder / "backups")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::filesystem::path folder = dir.path() / "m";
};

// With no document, dailyBackup still succeeds but creates nothing. The first call of a day copies
// v1, and later calls that day keep it. A day later, the current v3 is copied.
TEST_F(DailyBackup, CopiesTheDocumentOncePerDay) {
  EXPECT_TRUE(dailyBackup(ctx, folder / "daten.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "backups")) << "no document, no backup";
  // The store replaces the document by a rename, as here, never in place.
  ASSERT_TRUE(writeFileAtomic(folder / "daten.json", "v1"));
  EXPECT_TRUE(dailyBackup(ctx, folder / "daten.json"));
  ASSERT_TRUE(writeFileAtomic(folder / "daten.json", "v2"));
  EXPECT_TRUE(dailyBackup(ctx, folder / "daten.json"));
  ASSERT_TRUE(writeFileAtomic(folder / "daten.json", "v3"));
  std::string today = "daten_" + localDate(clock.t) + ".json";
  EXPECT_EQ(names(), std::vector<std::string>{today});
  EXPECT_EQ(*readFile(folder / "backups" / today), "v1");
  clock.t += std::chrono::hours(24);
  EXPECT_TRUE(dailyBackup(ctx, folder / "daten.json"));
  EXPECT_EQ(*readFile(folder / "backups" / ("daten_" + localDate(clock.t) + ".json")), "v3");
}

// Sixty dated copies from the sixty days before today, plus an unrelated file. Today's copy makes
// sixty-one dated names, so the oldest is removed and other.txt stays. Index 59 of the 61 sorted
// names is today's copy, just before other.txt.
TEST_F(DailyBackup, KeepsTheNewestSixty) {
  ASSERT_TRUE(writeFile(folder / "daten.json", "doc"));
  ASSERT_TRUE(makeDirs(folder / "backups"));
  ASSERT_TRUE(writeFile(folder / "backups" / "other.txt", "kept"));
  for (int day = 0; day < 60; ++day) {
    // Day 0 is sixty days back, and day 59 is yesterday.
    ASSERT_TRUE(writeFile(folder / "backups" / ("daten_" + localDate(clock.t - std::chrono::hours(24 * (60 - day))) + ".json"), "old"));
  }
  std::string oldest = names()[0];
  EXPECT_TRUE(dailyBackup(ctx, folder / "daten.json"));
  auto left = names();
  EXPECT_EQ(left.size(), 61u);
  EXPECT_EQ(std::count(left.begin(), left.end(), oldest), 0);
  EXPECT_EQ(left.back(), "other.txt");
  EXPECT_EQ(left[59], "daten_" + localDate(clock.t) + ".json");
}

// Stamps need a real date and time, so 29 February passes only in a leap year, and hour 24, minute
// 60 and a wrong separator fail. RFC 3339 texts need the T, a zone, a digit after a dot and a
// two-digit offset hour. Offsets are applied and fractions kept, but rfc3339Utc writes whole
// seconds without rounding.
TEST(TimeText, ReadsOnlyRealDatesAndTimes) {
  EXPECT_TRUE(parseLocalStamp("20240229-235959"));
  for (const char* bad : {"99999999-999999", "20230229-120000", "20250132-120000", "20251301-120000",
                          "20250101-240000", "20250101-126000", "2025010-1200000", "20250101_120000"})
    EXPECT_FALSE(parseLocalStamp(bad)) << bad;
  EXPECT_EQ(parseRfc3339("2026-03-31T17:04:05Z"), parseRfc3339("2026-03-31T19:04:05+02:00"));
  EXPECT_EQ(*parseRfc3339("2026-03-31T17:04:05.5Z") - *parseRfc3339("2026-03-31T17:04:05Z"), std::chrono::milliseconds(500));
  for (const char* bad : {"2026-03-31 17:04:05Z", "2026-03-31T17:04:05", "2026-02-30T00:00:00Z", "2026-03-31T17:04:05.Z",
                          "2026-03-31T17:04:05+2:00", "2026-03-31T17:04:60Z"})
    EXPECT_FALSE(parseRfc3339(bad)) << bad;
  EXPECT_EQ(rfc3339Utc(*parseRfc3339("2026-03-31T19:04:05.9+02:00")), "2026-03-31T17:04:05Z");
}

// A time stamp must name a moment the host's clock type can hold (about 1678 to 2262): a seal
// dated 2300 or a trash folder of the year 9999 is malformed, not a wrapped-around date.
TEST(TimeText, RefusesDatesBeyondTheClocksRange) {
  for (const char* good : {"1700-01-01T00:00:00Z", "2200-12-31T23:59:59.999999999Z"}) EXPECT_TRUE(parseRfc3339(good)) << good;
  for (const char* bad : {"2300-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1600-01-01T00:00:00Z", "0000-01-01T00:00:00Z"})
    EXPECT_FALSE(parseRfc3339(bad)) << bad;
  // The same range holds for local stamps.
  EXPECT_TRUE(parseLocalStamp("22000101-120000"));
  for (const char* bad : {"99991231-235959", "23000101-000000", "16000101-120000", "00010101-000000"})
    EXPECT_FALSE(parseLocalStamp(bad)) << bad;
}

}  // namespace
