/*
 * Tests the host settings file, the move of the old one-company layout, info.json and where the
 * data folder lies. The Settings fixture points a Context at a fresh temporary folder, so every
 * test starts with no einstellungen.json, and getSettings, saveSettings and changeSettings all
 * work inside ctx.dataDir. The Migration tests lay out files with put and check them with at. Both
 * helpers return "<missing>" when a read fails, so a failed expectation shows that text rather
 * than stopping the test. The tests fix the exact bytes written, the modes 0600 and 0700, and that
 * concurrent changes keep each other's fields.
 */
#include "app/datadir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/files.h"
#include "support/tempdir.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  // ctx.dataDir is set before any test body runs, so every settings call reads and writes only
  // inside dir.
  Settings() { ctx.dataDir = dir.path(); }
  fs::path file() const { return dir.path() / "einstellungen.json"; }
  std::string written() const { return readFile(file()).value_or("<missing>"); }
  TempDir dir;
  Context ctx;
};

// With no file, a read gives an empty backupDir and no folders, and must not create
// einstellungen.json.
TEST_F(Settings, FreshInstallationReadsDefaults) {
  AppSettings s = getSettings(ctx);
  EXPECT_EQ(s.backupDir, "");
  EXPECT_FALSE(s.folders.has_value());
  EXPECT_FALSE(fs::exists(file()));
}

// A default save writes folders as null, indents one space per level and ends without a line feed.
TEST_F(Settings, WritesIndentedOneSpacePerLevelWithoutFinalLineFeed) {
  ASSERT_TRUE(saveSettings(ctx, AppSettings{}));
  EXPECT_EQ(written(), "{\n \"backupDir\": \"\",\n \"folders\": null\n}");

  AppSettings s;
  s.backupDir = "/media/usb/<Büro & Co>";
  s.folders.emplace();
  (*s.folders)["zeta"] = {"/z/belege", "/z/bank", "/z/export"};
  (*s.folders)["a-1"] = {"/a/belege", "", ""};
  ASSERT_TRUE(saveSettings(ctx, s));
  EXPECT_EQ(written(),
            "{\n"
            " \"backupDir\": \"/media/usb/\\u003cBüro \\u0026 Co\\u003e\",\n"
            " \"folders\": {\n"
            "  \"a-1\": {\n"
            "   \"belege\": \"/a/belege\",\n"
            "   \"bank\": \"\",\n"
            "   \"export\": \"\"\n"
            "  },\n"
            "  \"zeta\": {\n"
            "   \"belege\": \"/z/belege\",\n"
            "   \"bank\": \"/z/bank\",\n"
            "   \"export\": \"/z/export\"\n"
            "  }\n"
            " }\n"
            "}");
  // Only the owner may read or write the saved file: mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  AppSettings back = getSettings(ctx);
  EXPECT_EQ(back.backupDir, s.backupDir);
  ASSERT_TRUE(back.folders.has_value());
  EXPECT_EQ(back.folders->at("zeta").exportDir, "/z/export");
}

// Each case overwrites the file and reads it again, and a field of the wrong type falls back to
// its default without losing the rest. With backupDir 5 and a folder "a", backupDir is "" but the
// folder is still read. Within an entry, belege 7 reads as "" while bank "/k" is kept, and an
// entry "b" whose value is text is dropped.
TEST_F(Settings, ReadsFieldByFieldSkippingWrongTypes) {
  struct Case {
    const char* text;
    const char* backupDir;
    bool hasFolders;
    const char* belegeOfA;  // nullptr: no entry "a"
  };
  const Case cases[] = {
      {"not json at all", "", false, nullptr},
      {"", "", false, nullptr},
      {"[1,2]", "", false, nullptr},
      {"null", "", false, nullptr},
      {R"({"backupDir": 5, "folders": {"a": {"belege": "/b"}}})", "", true, "/b"},
      {R"({"backupDir": "/x", "folders": [1]})", "/x", false, nullptr},
      {R"({"backupDir": "/x", "folders": null})", "/x", false, nullptr},
      {R"({"backupDir": "/x", "folders": {}})", "/x", true, nullptr},
      {R"({"folders": {"a": {"belege": 7, "bank": "/k"}, "b": "text"}})", "", true, ""},
      {R"({"backupDir": "/x", "unknown": true})", "/x", false, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFile(file(), c.text));
    AppSettings s = getSettings(ctx);
    EXPECT_EQ(s.backupDir, c.backupDir) << c.text;
    EXPECT_EQ(s.folders.has_value(), c.hasFolders) << c.text;
    if (!s.folders) continue;
    EXPECT_FALSE(s.folders->contains("b")) << c.text;
    if (c.belegeOfA) EXPECT_EQ(s.folders->at("a").belege, c.belegeOfA) << c.text;
    else EXPECT_FALSE(s.folders->contains("a")) << c.text;
  }
}

// A cut-off file reads as defaults, so a change on top of it writes a whole valid file that holds
// only the changed field.
TEST_F(Settings, ChangeAfterInvalidFileWritesValidFile) {
  ASSERT_TRUE(writeFile(file(), "{\"backupDir\": "));
  ASSERT_TRUE(changeSettings(ctx, [](AppSettings& s) { s.backupDir = "/backup"; }));
  EXPECT_EQ(written(), "{\n \"backupDir\": \"/backup\",\n \"folders\": null\n}");
}

// The base change sets backupDir and folder "a". Then four threads add ten folders each, so the
// count must be 1 + 4 × 10 = 41. A lost update would show as a smaller count or a missing
// backupDir, so each changeSettings must read, change and write as one step.
TEST_F(Settings, ConcurrentChangesKeepEachOthersFields) {
  ASSERT_TRUE(changeSettings(ctx, [](AppSettings& s) {
    s.backupDir = "/backup";
    s.folders.emplace()["a"] = {"/a", "", ""};
  }));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(changeSettings(ctx, [&](AppSettings& s) {
          if (!s.folders) s.folders.emplace();
          (*s.folders)[id] = {"/" + id, "", ""};
        }));
      }
    });
  }
  for (auto& w : writers) w.join();
  AppSettings s = getSettings(ctx);
  EXPECT_EQ(s.backupDir, "/backup");
  ASSERT_TRUE(s.folders.has_value());
  EXPECT_EQ(s.folders->size(), 41u);
  EXPECT_EQ(s.folders->at("a").belege, "/a");
}

class Migration : public ::testing::Test {
 protected:
  fs::path d() const { return dir.path(); }
  void put(const fs::path& rel, const std::string& bytes) {
    ASSERT_TRUE(makeDirs((d() / rel).parent_path()));
    ASSERT_TRUE(writeFile(d() / rel, bytes));
  }
  std::string at(const fs::path& rel) const { return readFile(d() / rel).value_or("<missing>"); }
  TempDir dir;
};

// daten.json and backups move from the top of the data folder into mandanten/standard. The move
// also writes an info.json with the default name and leaves the folder at mode 0700.
TEST_F(Migration, MovesOldSingleCompanyLayoutIntoStandard) {
  put("daten.json", "old document");
  put("backups/daten_2024-01-31.json", "backup");
  // mandanten exists here; the next test leaves it out, so migrate must create it.
  ASSERT_TRUE(makeDirs(d() / "mandanten"));
  migrate(d());
  EXPECT_FALSE(fs::exists(d() / "daten.json"));
  EXPECT_FALSE(fs::exists(d() / "backups"));
  EXPECT_EQ(at("mandanten/standard/daten.json"), "old document");
  EXPECT_EQ(at("mandanten/standard/backups/daten_2024-01-31.json"), "backup");
  EXPECT_EQ(at("mandanten/standard/info.json"), R"({"name":"Meine Firma"})");
  struct stat st {};
  ASSERT_EQ(::stat((d() / "mandanten/standard").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Migration, WithoutBackupsFolderStillMovesTheDocument) {
  put("daten.json", "old document");
  migrate(d());
  EXPECT_EQ(at("mandanten/standard/daten.json"), "old document");
  EXPECT_EQ(at("mandanten/standard/info.json"), R"({"name":"Meine Firma"})");
}

// When standard already holds a document, nothing moves and no info.json is written, so the
// current document is never replaced.
TEST_F(Migration, LeavesEverythingWhenStandardAlreadyHasADocument) {
  put("daten.json", "old document");
  put("backups/daten_2024-01-31.json", "backup");
  put("mandanten/standard/daten.json", "current document");
  migrate(d());
  EXPECT_EQ(at("daten.json"), "old document");
  EXPECT_EQ(at("backups/daten_2024-01-31.json"), "backup");
  EXPECT_EQ(at("mandanten/standard/daten.json"), "current document");
  EXPECT_FALSE(fs::exists(d() / "mandanten/standard/info.json"));
}

// Without daten.json, a lone backups folder stays where it is and standard is not created.
TEST_F(Migration, NothingToDoWithoutOldDocument) {
  put("backups/daten_2024-01-31.json", "backup");
  migrate(d());
  EXPECT_FALSE(fs::exists(d() / "mandanten/standard"));
  EXPECT_EQ(at("backups/daten_2024-01-31.json"), "backup");
}

// info.json is written without white space, escapes <, & and > as the settings do, and escapes
// quotes as \".
TEST(Info, WritesCompactEscapedName) {
  TempDir dir;
  ASSERT_TRUE(makeDirs(dir.path() / "mandanten" / "m1"));
  ASSERT_TRUE(writeInfo(dir.path(), "m1", "Müller <&> \"AG\""));
  EXPECT_EQ(readFile(dir.path() / "mandanten/m1/info.json").value(),
            R"({"name":"Müller \u003c\u0026\u003e \"AG\""})");
}

// prepareDataDir creates QUENDRA under XDG_DATA_HOME with a mandanten folder inside and mode 0700.
// The test then restores the earlier value of the variable, or unsets it when it had none, so
// later tests in the process are not affected.
TEST(DataDir, LiesInXdgDataHomeAndHoldsCompanyFolder) {
  TempDir dir;
  std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  fs::path got = prepareDataDir();
  EXPECT_EQ(got, dir.path() / "data" / "QUENDRA");
  EXPECT_TRUE(fs::is_directory(got / "mandanten"));
  struct stat st {};
  ASSERT_EQ(::stat(got.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (old.empty()) ::unsetenv("XDG_DATA_HOME"); else ::setenv("XDG_DATA_HOME", old.c_str(), 1);
}

}  // namespace
