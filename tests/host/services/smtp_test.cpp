/*
 * Tests sendSMTP against FakeSmtp, a one-connection scripted server on a loopback port chosen by
 * the system. Each test builds the server and sends through send(). It joins the server before
 * reading commands and data, because the server thread writes them. The cases cover falling back
 * from EHLO to HELO, dot doubling, PLAIN login on a local server without TLS, each failing step's
 * message, and the text for an unreachable server.
 */
#include "services/smtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "base/base64.h"

namespace {

using Replies = std::map<std::string, std::string>;

// A scripted SMTP server on loopback for one connection. Replies are looked up by the whole
// command line, then by its first word; "" means the server keeps silent.
class FakeSmtp {
 public:
  // Binding to port 0 lets the system choose a free port, which getsockname reads back into port.
  // The serve thread starts only after port is set.
  explicit FakeSmtp(Replies replies, std::string greeting = "220 fake")
      : replies_(std::move(replies)), greeting_(std::move(greeting)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSmtp() {
    join();
    ::close(listener_);
  }
  // Waits for the conversation to end; afterwards commands and data are complete.
  void join() {
    // Shutting down the listener makes an accept that is still waiting return, so join does not
    // hang when no client connected. The joinable check makes the destructor's second join do
    // nothing.
    if (!thread_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
  }

  int port = 0;
  // Every line read outside DATA, including the lone dot, in arrival order.
  std::vector<std::string> commands;
  std::string data;                   // what came after DATA, up to the end line

 private:
  // Lookup order is the scripted whole line, then the scripted first word, then the default whole
  // line, then the default first word. A MAIL FROM line thus matches its first word, MAIL, and a
  // line with no blank, such as DATA, uses the whole line twice.
  std::string reply(const std::string& line) const {
    static const std::map<std::string, std::string> defaults = {
        {"EHLO", "250 fake"}, {"HELO", "250 fake"}, {"MAIL", "250 ok"}, {"RCPT", "250 ok"},
        {"DATA", "354 go"},   {".", "250 queued"},  {"QUIT", "221 bye"}, {"AUTH", "235 ok"}};
    for (const auto* table : {&replies_, &defaults}) {
      if (auto it = table->find(line); it != table->end()) return it->second;
      if (auto it = table->find(line.substr(0, line.find(' '))); it != table->end()) return it->second;
    }
    return "500 unknown";
  }

  void serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    auto say = [fd](const std::string& text) {
      // An empty reply sends nothing, which is how a silent server is scripted. A reply with
      // embedded CRLF goes out as several lines, as multiline answers need. MSG_NOSIGNAL keeps a
      // closed client from raising SIGPIPE.
      if (!text.empty()) [[maybe_unused]] auto n = ::send(fd, (text + "\r\n").data(), text.size() + 2, MSG_NOSIGNAL);
    };
    say(greeting_);
    std::string buf;
    bool inData = false;
    char chunk[4096];
    for (;;) {
      // Takes one complete CRLF line from buf and reads more only when none is left. A closed or
      // failed connection ends the conversation.
      size_t lf = buf.find("\r\n");
      if (lf == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        continue;
      }
      std::string line = buf.substr(0, lf);
      buf.erase(0, lf + 2);
      // Inside DATA every line but the lone dot goes to data unchanged, so the client's dot
      // doubling stays visible.
      if (inData && line != ".") {
        data += line + "\r\n";
        continue;
      }
      inData = false;
      commands.push_back(line);
      std::string r = reply(line);
      say(r);
      // Only a 354 answer to DATA switches into message mode, so a scripted refusal keeps reading
      // commands.
      if (line == "DATA" && r.starts_with("354")) inData = true;
      if (line == "QUIT") break;
    }
    ::close(fd);
  }

  std::map<std::string, std::string> replies_;
  std::string greeting_;
  int listener_;
  std::thread thread_;
};

const std::vector<std::string> kTwo = {"a@x.ch", "b@x.ch"};

// The failure's message, or "(ok)".
std::string outcome(const Status& s) { return s ? "(ok)" : s.error().message; }

// One body line starts with a dot, and the password is a fixed text that no error may contain.
std::string send(FakeSmtp& server, const std::string& user = "", SmtpLimits limits = {}) {
  return outcome(sendSMTP(kTwo, "Subject: x\r\n\r\n.punkt\r\nende\r\n", "127.0.0.1", server.port, user,
                          "geheim-007", "absender@x.ch", limits));
}

TEST(SendSMTP, FallsBackToHeloSendsNoLoginWithoutUserAndDoublesLeadingDots) {
  // EHLO is refused with 502, so the client must retry with HELO. With no user, no AUTH command is
  // expected.
  FakeSmtp server(Replies{{"EHLO", "502 nope"}});
  EXPECT_EQ(send(server), "(ok)");
  server.join();
  EXPECT_EQ(server.commands,
            (std::vector<std::string>{"EHLO localhost", "HELO localhost", "MAIL FROM:<absender@x.ch>",
                                      "RCPT TO:<a@x.ch>", "RCPT TO:<b@x.ch>", "DATA", ".", "QUIT"}));
  // The body line .punkt must arrive as ..punkt.
  EXPECT_EQ(server.data, "Subject: x\r\n\r\n..punkt\r\nende\r\n");
}

TEST(SendSMTP, LogsInWithPlainToALocalServerWithoutTLS) {
  // The multiline EHLO answer goes out as two lines and offers AUTH. With a user given, the second
  // command must be AUTH PLAIN to this loopback server.
  FakeSmtp server(Replies{{"EHLO", "250-fake\r\n250 AUTH LOGIN PLAIN"}});
  EXPECT_EQ(send(server, "ich"), "(ok)");
  server.join();
  ASSERT_GE(server.commands.size(), 2u);
  // The length 15 is explicit because the literal holds NUL bytes: 1 + 3 + 1 + 10 characters.
  // Without it, the string would stop at the first NUL.
  EXPECT_EQ(server.commands[1], "AUTH PLAIN " + base64Encode(std::string("\0ich\0geheim-007", 15)));
}

// A failing reply ends the send with that server's text, sometimes after a prefix naming the step.
// A multiline refusal is joined with a blank. An empty greeting keeps the server silent until the
// time limit runs out.
TEST(SendSMTP, FailsAtEveryStepWithItsMessage) {
  struct Case {
    const char* what;
    Replies replies;
    std::string greeting;
    std::string user;
    std::string error;
  } cases[] = {
      {"greeting refused", {}, "554 besetzt", "", "554 besetzt"},
      {"not SMTP", {}, "hallo", "", "Ungültige Antwort des Mailservers: hallo"},
      {"EHLO and HELO refused", {{"EHLO", "502 nein"}, {"HELO", "504 auch nicht"}}, "220 x", "", "504 auch nicht"},
      {"STARTTLS refused", {{"EHLO", "250-fake\r\n250 STARTTLS"}, {"STARTTLS", "454 TLS not available"}}, "220 x", "",
       "Verschlüsselung (STARTTLS) fehlgeschlagen: 454 TLS not available"},
      {"no AUTH offered", {}, "220 x", "ich", "Anmeldung am Mailserver fehlgeschlagen: der Server bietet keine Anmeldung an"},
      {"login refused", {{"EHLO", "250-fake\r\n250 AUTH PLAIN"}, {"AUTH", "535 5.7.8 falsch"}}, "220 x", "ich",
       "Anmeldung am Mailserver fehlgeschlagen: 535 5.7.8 falsch"},
      {"sender refused", {{"MAIL", "550 5.7.1 nicht erlaubt"}}, "220 x", "", "550 5.7.1 nicht erlaubt"},
      {"second recipient refused", {{"RCPT TO:<b@x.ch>", "550-5.1.1 unbekannt\r\n550 5.1.1 wirklich"}}, "220 x", "",
       "Empfänger abgelehnt (b@x.ch): 550-5.1.1 unbekannt 550 5.1.1 wirklich"},
      {"message refused", {{".", "554 Spam"}}, "220 x", "", "554 Spam"},
      {"QUIT fails", {{"QUIT", "421 tschüss"}}, "220 x", "", "421 tschüss"},
      {"silent server", {}, "", "", "Zeitüberschreitung"},
  };
  for (const Case& c : cases) {
    FakeSmtp server(c.replies, c.greeting);
    // Short limits keep the silent-server case from waiting long.
    std::string error = send(server, c.user, {Millis(2000), Millis(300)});
    EXPECT_EQ(error, c.error) << c.what;
    // No error text may contain the password.
    EXPECT_EQ(error.find("geheim"), std::string::npos) << c.what;
  }
}

TEST(SendSMTP, UnreachableServerNamesTheAddress) {
  // Binding to port 0 and closing the socket gives a port where nothing listens, so the connection
  // is refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), len);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(s);  // nothing listens there now
  EXPECT_EQ(outcome(sendSMTP(kTwo, "x\r\n", "127.0.0.1", port, "", "", "a@x.ch")),
            "Mailserver nicht erreichbar (127.0.0.1:" + std::to_string(port) + "): Connection refused");
  std::string prefix = "Mailserver nicht erreichbar ([::1]:" + std::to_string(port) + "): ";
  // Over IPv6 only the prefix is checked, since the system's reason is not fixed. The address is
  // written in brackets before the port.
  EXPECT_TRUE(outcome(sendSMTP(kTwo, "x\r\n", "::1", port, "", "", "a@x.ch")).starts_with(prefix));
}

}  // namespace
