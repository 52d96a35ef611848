#include "services/pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "base/files.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// A private temporary folder (TMPDIR points into it) and fake browsers written as shell scripts.
class PdfRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::makeTempDir("pdf-test-");
    ASSERT_TRUE(made);
    root_ = *made;
    tmp_ = root_ / "tmp";
    fs::create_directory(tmp_);
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUENDRA_BROWSER");
    if (oldTmp_.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    fs::remove_all(root_);
  }

  // A browser whose body is script; $out is the --print-to-pdf= path.
  void fakeBrowser(const std::string& script) {
    fs::path p = root_ / "browser";
    std::ofstream(p) << "#!/bin/sh\n"
                        "for a; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                     << script << "\n";
    fs::permissions(p, fs::perms::owner_all);
    ::setenv("QUENDRA_BROWSER", p.c_str(), 1);
  }

  bool workDirsLeft() const { return !fs::is_empty(tmp_); }

  fs::path root_, tmp_;
  std::string oldTmp_;
};

TEST_F(PdfRendering, PassesTheExactArgumentsAndReturnsTheFile) {
  fakeBrowser("printf '%s\\n' \"$@\" > " + (root_ / "args").string() +
              "\ncat \"${out%dokument.pdf}dokument.html\" > \"$out\"; head -c 100 /dev/zero >> \"$out\"");
  auto r = htmlToPDF("<p>Rechnung</p>");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "<p>Rechnung</p>" + std::string(100, '\0'));

  auto recorded = readFile(root_ / "args");
  ASSERT_TRUE(recorded);
  std::vector<std::string> args;
  for (size_t at = 0; at < recorded->size();) {
    size_t lf = recorded->find('\n', at);
    args.push_back(recorded->substr(at, lf - at));
    at = lf + 1;
  }
  ASSERT_FALSE(args.empty());
  std::string work = args.back().substr(std::string("file://").size());
  work = work.substr(0, work.rfind('/'));
  EXPECT_TRUE(work.starts_with((tmp_ / "quendra-pdf-").string())) << work;
  std::vector<std::string> want = {
      "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
      "--disable-extensions", "--user-data-dir=" + work + "/profil", "--no-pdf-header-footer",
      "--print-to-pdf-no-header", "--print-to-pdf=" + work + "/dokument.pdf",
      "--virtual-time-budget=4000"};
  for (const auto& extra : platform::browserSystemArgs()) want.push_back(extra);
  want.push_back("file://" + work + "/dokument.html");
  EXPECT_EQ(args, want);
  EXPECT_FALSE(workDirsLeft());
}

TEST_F(PdfRendering, RefusesMissingShortAndLateOutput) {
  struct Case {
    const char* what;
    std::string script;
    std::string error;
  } cases[] = {
      {"exits at once", "exit 0", "PDF konnte nicht erstellt werden."},
      {"fails but wrote enough", "head -c 100 /dev/zero > \"$out\"; exit 3", ""},
      {"99 bytes", "head -c 99 /dev/zero > \"$out\"", "PDF konnte nicht erstellt werden."},
      {"100 bytes", "head -c 100 /dev/zero > \"$out\"", ""},
      {"never ends", "head -c 500 /dev/zero > \"$out\"; sleep 30", "PDF-Erstellung hat zu lange gedauert."},
  };
  for (const Case& c : cases) {
    fakeBrowser(c.script);
    auto r = htmlToPDF("<p>x</p>", Millis(1500));
    EXPECT_EQ(r ? "" : r.error().message, c.error) << c.what;
    EXPECT_EQ(r.value_or("").size(), c.error.empty() ? 100u : 0u) << c.what;
    EXPECT_FALSE(workDirsLeft()) << c.what;
  }
}

TEST_F(PdfRendering, AMissingConfiguredBrowserFailsWithTheSystemError) {
  ::setenv("QUENDRA_BROWSER", (root_ / "fehlt" / "chrome").c_str(), 1);
  auto r = htmlToPDF("<p>x</p>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, (root_ / "fehlt" / "chrome").string() + ": No such file or directory");
  EXPECT_FALSE(workDirsLeft());
}

TEST(FileURL, HasThreeSlashesAndEscapesWhatAURLCannotHold) {
  EXPECT_EQ(fileURL("/tmp/quendra-pdf-a1/dokument.html"), "file:///tmp/quendra-pdf-a1/dokument.html");
  EXPECT_EQ(fileURL("C:\\Temp\\quendra-pdf-1\\dokument.html"),
            "file:///C:/Temp/quendra-pdf-1/dokument.html");
  EXPECT_EQ(fileURL("/tmp/mein ordner#1/100%/dokument.html"),
            "file:///tmp/mein%20ordner%231/100%25/dokument.html");
}

}  // namespace
