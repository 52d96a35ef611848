/*
 * Tests htmlToPDF, which serves an HTML page on loopback through SealedPage and has a browser
 * print it to PDF. The fixture points TMPDIR at a private folder and the browser variable at a
 * shell script, so each test decides what the browser does. The tests check the exact browser
 * arguments, the page and header the browser receives, and the size and time limits on its output.
 * They also check that no work directory stays behind and that a sealed page's server stops even
 * right after it starts.
 */
#include "services/pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "base/files.h"
#include "platform/file.h"
#include "platform/process.h"
#include "services/sealedpage.h"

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
    // The old TMPDIR is kept so TearDown can put it back, and an unset one is kept as empty.
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUENDRA_BROWSER");
    if (oldTmp_.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    // Removing the root last also removes the script and any work directory the renderer left.
    fs::remove_all(root_);
  }

  // A browser whose body is script; $out is the --print-to-pdf= path.
  void fakeBrowser(const std::string& script) {
    fs::path p = root_ / "browser";
    // The loop leaves in $out the path after --print-to-pdf=, so the script body can write the PDF
    // there.
    std::ofstream(p) << "#!/bin/sh\n"
                        "for a; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                     << script << "\n";
    // owner_all makes the script executable, and without it the browser could not be started.
    fs::permissions(p, fs::perms::owner_all);
    ::setenv("QUENDRA_BROWSER", p.c_str(), 1);
  }

  // The renderer creates its work directories under TMPDIR, so a non-empty tmp_ means one was not
  // removed.
  bool workDirsLeft() const { return !fs::is_empty(tmp_); }

  fs::path root_, tmp_;
  std::string oldTmp_;
};

// The browser is given the sealed page's address; the fake one fetches it as a browser would.
TEST_F(PdfRendering, PassesTheExactArgumentsAndServesTheSealedPage) {
  // The fake writes each argument on its own line and takes the last argument as the page address.
  // It fetches that page with python3 and writes the Content-Security-Policy header, a bar and the
  // body to $out. It then adds 100 zero bytes, enough for the output to be accepted.
  fakeBrowser("printf '%s\\n' \"$@\" > " + (root_ / "args").string() +
              "\nfor url; do :; done\n"
              "python3 -c 'import sys, urllib.request as u; r = u.urlopen(sys.argv[1]); "
              "sys.stdout.buffer.write(r.headers[\"Content-Security-Policy\"].encode() + b\"|\" + r.read())' "
              "\"$url\" > \"$out\"; head -c 100 /dev/zero >> \"$out\"");
  auto r = htmlToPDF("<p>Rechnung</p>");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, std::string(kSealedPolicy) + "|<p>Rechnung</p>" + std::string(100, '\0'));

  auto recorded = readFile(root_ / "args");
  ASSERT_TRUE(recorded);
  std::vector<std::string> args;
  // Each recorded argument ends in a newline, so every find finds one and the loop stops after the
  // last.
  for (size_t at = 0; at < recorded->size();) {
    size_t lf = recorded->find('\n', at);
    args.push_back(recorded->substr(at, lf - at));
    at = lf + 1;
  }
  ASSERT_GE(args.size(), 7u);
  // args[5] is the user data directory. Stripping its prefix and last path component gives the
  // work directory, which must lie under tmp_ with the renderer's name prefix.
  std::string work = args[5].substr(std::string("--user-data-dir=").size());
  work = work.substr(0, work.rfind('/'));
  EXPECT_TRUE(work.starts_with((tmp_ / "quendra-pdf-").string())) << work;
  std::string url = args.back();
  // The page lives on loopback at a 32-hex-digit path, so its address cannot be guessed.
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/[0-9a-f]{32}/dokument\.html)"))) << url;
  std::vector<std::string> want = {
      "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
      "--disable-extensions", "--user-data-dir=" + work + "/profil", "--no-pdf-header-footer",
      "--print-to-pdf-no-header", "--print-to-pdf=" + work + "/dokument.pdf",
      "--virtual-time-budget=4000"};
  // The platform's extra arguments come after the fixed ones and before the address.
  for (const auto& extra : platform::browserSystemArgs()) want.push_back(extra);
  want.push_back(url);
  EXPECT_EQ(args, want);
  EXPECT_FALSE(workDirsLeft());
  // Once rendering is done, fetching the same address must fail.
  EXPECT_NE(std::system(("python3 -c 'import sys, urllib.request as u; u.urlopen(sys.argv[1], timeout=5)' " + url +
                         " 2>/dev/null").c_str()), 0) << "the page is served only while it is printed";
}

// With a 1500 ms limit, no output or fewer than 100 bytes fails. Exactly 100 bytes passes even
// with exit status 3, so output size decides and not exit status. A browser that never exits fails
// with the timeout message despite its 500 bytes. No case may leave a work directory.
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
  // The message is the configured path followed by the system's text for a missing file.
  EXPECT_EQ(r.error().message, (root_ / "fehlt" / "chrome").string() + ": No such file or directory");
  EXPECT_FALSE(workDirsLeft());
}

// A rendering that fails at once (the browser does not start) ends its page at once too: the
// page's server must stop even when it has barely begun to serve, or the PDF lock stays held.
TEST(SealedPage, EndsWhenDroppedRightAfterItStarted) {
  // The detached thread holds its own reference to the promise, so it stays valid if the test
  // returns first.
  auto done = std::make_shared<std::promise<bool>>();
  auto ended = done->get_future();
  // Detached: a page that never ends must fail this test, not hang the others.
  std::thread([done] {
    for (int i = 0; i < 200; ++i) {
      // Two hundred pages are served back to back. Each serve call must return, and the first
      // false result ends the loop as a failure.
      if (!SealedPage::serve("<p>Rechnung</p>")) return done->set_value(false);
    }
    done->set_value(true);
  }).detach();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a page never ended";
  EXPECT_TRUE(ended.get());
}

}  // namespace
