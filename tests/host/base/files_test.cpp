#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support/tempdir.h"

namespace {

std::string randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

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

  Status missing = copyFileAtomic(dir.path() / "missing", dir.path() / "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_NE(missing.error().cause.find((dir.path() / "missing").string()), std::string::npos) << missing.error().cause;
  EXPECT_EQ(*readFile(dir.path() / "b"), "new content");
  EXPECT_FALSE(copyFileAtomic(dir.path() / "a", dir.path() / "no" / "b"));
  EXPECT_FALSE(tempLeft(dir.path()));
}

// Where the file system cannot copy by itself (procfs answers with nothing, other file systems
// refuse), the bytes are read and written; every way gives the same bytes.
TEST(CopyFileAtomic, CopiesEveryByteWhateverTheFileSystemCanDo) {
  TempDir dir;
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
  EXPECT_EQ(s.error().code, std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir.path() / "daten.json"));
  EXPECT_FALSE(tempLeft(dir.path()));
}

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
