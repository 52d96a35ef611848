/*
 * Tests the session file of a running host. parseSession reads a token and a port from text, and
 * writeSession and readSession store and load them in a file named .session in a folder. randomHex
 * makes tokens, and helloMAC is pinned to a fixed digest. genuine is tried against a port where
 * nothing listens. The parse cases fix the defaults: a missing or non-numeric port gives 47811, a
 * negative or too large one gives 0, and a blank text gives an empty token.
 */
#include "base/random.h"
#include "net/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "net/handshake.h"
#include "support/tempdir.h"

namespace {

using namespace std::string_literals;

// 48 lowercase hex characters, the same shape that randomHex(24) yields.
const std::string kTok = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(SessionFile, ParsesTokenAndPortFromEveryShape) {
  struct Case {
    std::string text, token;
    int port;
  };
  // The s suffix on the last text keeps its embedded NUL in the std::string. Its second field is
  // not a number, so the port takes the default.
  const Case cases[] = {
      {kTok + " 47811", kTok, 47811},
      {kTok + " 50123", kTok, 50123},
      {"  " + kTok + "\t\n 50123 \n", kTok, 50123},
      {kTok, kTok, 47811},                     // no port field
      {kTok + " abc", kTok, 47811},            // port not a number
      {kTok + " 12x", kTok, 47811},
      {kTok + " 50123 extra fields", kTok, 50123},
      {kTok + " -5", kTok, 0},                 // not a port: never dialled nor bound
      {kTok + " 70000", kTok, 0},
      {kTok + " 99999999999999999999", kTok, 0},
      {"", "", 0},
      {" \n\t ", "", 0},
      {"\xff\xfe garbage\0 1"s, "\xff\xfe", 47811},  // the literal's own length, NUL included
  };
  for (const Case& c : cases) {
    Session s = parseSession(c.text);
    EXPECT_EQ(s.token, c.token) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
  }
}

// The file must hold exactly the token, one space and the port, with no line end. Only its owner
// may read and write it, and readSession must give back what was written.
TEST(SessionFile, WritesTokenSpacePortWithoutLineEndOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(writeSession(dir.path(), kTok, 50123));
  EXPECT_EQ(readFile(dir.path() / ".session").value(), kTok + " 50123");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / ".session").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits of st_mode and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Session back = readSession(dir.path());
  EXPECT_EQ(back.token, kTok);
  EXPECT_EQ(back.port, 50123);
}

TEST(SessionFile, MissingFileMeansNoRunningHost) {
  TempDir dir;
  Session s = readSession(dir.path());
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.port, 0);
}

// Twenty-four bytes give 48 characters at two hex digits each, and two calls differing shows the
// value is not fixed.
TEST(SessionToken, Is48LowercaseHexAndFresh) {
  std::string a = randomHex(24), b = randomHex(24);
  EXPECT_EQ(a.size(), 48u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// The expected digest is fixed, so any change to how helloMAC computes fails here. A change in one
// letter's case, or one more token character, must also change the result.
TEST(HelloMAC, MatchesTheHandshakeOfRunningHosts) {
  // Pinned: a host of this version must recognise hosts of other builds of the same program.
  EXPECT_EQ(helloMAC(std::string(48, '0'), "0123456789abcdef0123456789abcdef"),
            "6483efc6e2992b5be4f9d8813ffd4bc2d7e9fa614c02dcb9230980a7b9640b89");
  EXPECT_NE(helloMAC(kTok, "0123456789abcdef0123456789abcdef"),
            helloMAC(kTok, "0123456789abcdef0123456789abcdeF"));
  EXPECT_NE(helloMAC(kTok, "x"), helloMAC(kTok + "0", "x"));
}

TEST(Genuine, NoHostListeningMeansNo) {
  // Port 1 on loopback: nothing listens, the connection is refused at once.
  EXPECT_FALSE(genuine(1, kTok, Millis(3000)));
}

}  // namespace
