/*
 * Tests the atomic file helpers. copyFileAtomic and writeFileAtomic replace a target whole through
 * a .tmp file beside it, and must leave none behind whether they succeed or fail.
 * removeTemporaries deletes the temporaries a cut-off write left, and readFile tells a missing
 * file apart from other failures. Errors carry an errc code, a message, and a cause that names the
 * path.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "platform/file.h"
#include "support/tempdir.h"

namespace {

// The fixed seed 7 gives the same bytes on every run; they are arbitrary bytes, NUL included, not
// text.
std::string randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Any entry with the extension .tmp counts, whatever its stem; only the top level of dir is
// searched.
bool tempLeft(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST(CopyFileAtomic, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.path() / "a", "new content"));
  ASSERT_TRUE(writeFile(dir.path() / "b", "old"));
  ASSERT_TRUE(copyFileAtomic(dir.path() / "a", dir.path() / "b"));
  EXPECT_EQ(*readFile(dir.path() / "b"), "new content");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A missing source fails with no_such_file_or_directory, and its cause names the source path.
  // The target keeps the content it had before.
  Status missing = copyFileAtomic(dir.path() / "missing", dir.path() / "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_NE(missing.error().cause.find((dir.path() / "missing").string()), std::string::npos) << missing.error().cause;
  EXPECT_EQ(*readFile(dir.path() / "b"), "new content");
  // A target inside a folder that does not exist fails as well.
  EXPECT_FALSE(copyFileAtomic(dir.path() / "a", dir.path() / "no" / "b"));
  EXPECT_FALSE(tempLeft(dir.path()));
}

// Where the file system cannot copy by itself (procfs answers with nothing, other file systems
// refuse), the bytes are read and written; every way gives the same bytes.
TEST(CopyFileAtomic, CopiesEveryByteWhateverTheFileSystemCanDo) {
  TempDir dir;
  // (3 << 20) + 1 is 3 145 729 bytes, one byte over 3 MiB.
  std::string large = randomBytes((3 << 20) + 1);
  ASSERT_TRUE(writeFile(dir.path() / "large", large));
  ASSERT_TRUE(writeFile(dir.path() / "empty", ""));
  struct Case {
    const char* what;
    fs::path source;
  } cases[] = {
      {"large file", dir.path() / "large"},
      {"empty file", dir.path() / "empty"},
      {"procfs", "/proc/self/mounts"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(copyFileAtomic(c.source, dir.path() / "copy")) << c.what;
    EXPECT_EQ(*readFile(dir.path() / "copy"), *readFile(c.source)) << c.what;
  }
  // Another file system, where there is one.
  if (fs::is_directory("/dev/shm")) {
    // Copies here run both ways between the two folders, /dev/shm and dir.
    TempDir shm("/dev/shm");
    ASSERT_TRUE(writeFile(shm.path() / "doc", large));
    ASSERT_TRUE(copyFileAtomic(shm.path() / "doc", dir.path() / "copy"));
    EXPECT_EQ(*readFile(dir.path() / "copy"), large);
    ASSERT_TRUE(copyFileAtomic(dir.path() / "large", shm.path() / "back"));
    EXPECT_EQ(*readFile(shm.path() / "back"), large);
  }
  EXPECT_FALSE(tempLeft(dir.path()));
}

TEST(WriteFileAtomic, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "daten.json");  // a folder cannot be replaced by a file
  Status s = writeFileAtomic(dir.path() / "daten.json", "neu");
  ASSERT_FALSE(s);
  // The failure is reported as is_a_directory, and the folder stays in place.
  EXPECT_EQ(s.error().code, std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir.path() / "daten.json"));
  EXPECT_FALSE(tempLeft(dir.path()));
}

// A process that can write into a folder where the host replaces files plants a link under
// the name of a temporary file: the host must never write through it.
TEST(WriteFileAtomic, NeverOpensAnEntryThatExistsNorFollowsALink) {
  // Two links sit under the .tmp names beside the two targets and point at victim; a third points
  // nowhere. Both writes must still succeed, leave victim unchanged, make daten.json a regular
  // file and never create nowhere.
  TempDir dir;
  fs::path victim = dir.path() / "victim";
  ASSERT_TRUE(writeFile(victim, "untouched"));
  ASSERT_TRUE(writeFile(dir.path() / "source", "copied"));
  for (const char* name : {"daten.json.tmp", "copy.json.tmp", "dangling.tmp"}) {
    fs::create_symlink(std::string(name) == "dangling.tmp" ? dir.path() / "nowhere" : victim, dir.path() / name);
  }
  ASSERT_TRUE(writeFileAtomic(dir.path() / "daten.json", "neu"));
  ASSERT_TRUE(copyFileAtomic(dir.path() / "source", dir.path() / "copy.json"));
  EXPECT_EQ(*readFile(victim), "untouched");
  EXPECT_EQ(*readFile(dir.path() / "daten.json"), "neu");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "daten.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  // createNew refuses with file_exists for a regular file, for a link to one, and for a link that
  // points nowhere.
  for (const fs::path& planted : {victim, dir.path() / "daten.json.tmp", dir.path() / "dangling.tmp"}) {
    auto made = platform::File::createNew(planted);
    ASSERT_FALSE(made) << planted;
    EXPECT_EQ(made.error().code, std::errc::file_exists) << planted;
  }
  EXPECT_EQ(*readFile(victim), "untouched");
}

TEST(RemoveTemporaries, RemovesOnlyWhatCutOffWritesLeft) {
  TempDir dir;
  // Only a name made of a non-empty stem, a dot, sixteen lowercase hex digits and .tmp is removed.
  // Each kept name misses by one rule: no hex part, fifteen digits, uppercase digits, text after
  // tmp, or an empty stem.
  const char* temporary[] = {"daten.json.0123456789abcdef.tmp", ".session.fedcba9876543210.tmp"};
  const char* kept[] = {"daten.json", "daten.json.tmp", "a.0123456789abcde.tmp", "a.0123456789ABCDEF.tmp",
                        "x.0123456789abcdef.tmpx", ".0123456789abcdef.tmp"};
  for (const char* n : temporary) ASSERT_TRUE(writeFile(dir.path() / n, "x"));
  for (const char* n : kept) ASSERT_TRUE(writeFile(dir.path() / n, "x"));
  ASSERT_TRUE(removeTemporaries(dir.path()));
  for (const char* n : temporary) EXPECT_FALSE(fs::exists(dir.path() / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(dir.path() / n)) << n;
  EXPECT_TRUE(removeTemporaries(dir.path() / "missing")) << "a folder that does not exist holds none";
}

// A missing file gives no_such_file_or_directory, while reading a folder gives is_a_directory.
TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
  TempDir dir;
  auto missing = readFile(dir.path() / "fehlt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  auto folder = readFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);
}

}  // namespace
