/*
 * Delivers one message over SMTP: sendSMTP opens a NetConn (TLS from the first byte on port 465),
 * and a Dialogue then drives every command over that same connection, reading each multi-line
 * reply and checking its code. The order is fixed: greeting 220, EHLO, STARTTLS and a second EHLO
 * when offered, login only when encrypted or to loopback, MAIL FROM, each RCPT TO, DATA and QUIT.
 * Dialogue keeps the last reply and the announced extensions, which hello fills and offers reads.
 * The first failing step ends the call.
 */
#include "services/smtp.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "base/base64.h"
#include "base/number.h"
#include "services/netconn.h"

namespace {

// All lines of one reply share a single code; the lines are kept raw, code included.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // with their codes
  // The reply as one message: its lines joined by blanks.
  std::string text() const {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : " ") + line;
    return out;
  }
};

// One SMTP conversation. Each step fails with the SMTP layer's message (the server's reply, or
// why the connection failed).
class Dialogue {
 public:
  explicit Dialogue(NetConn& conn) : conn_(conn) {}

  // Reads lines until one has a blank or nothing after its code: "250-SIZE" continues, "250 OK"
  // ends. A line that is not three digits followed by a blank or dash, or whose code differs from
  // the first line's, fails the read.
  Result<Reply> read() {
    Reply reply;
    for (;;) {
      auto line = conn_.readLine();
      if (!line) return line.error();
      const std::string& l = *line;
      bool wellFormed = l.size() >= 3 && std::isdigit(static_cast<unsigned char>(l[0])) &&
                        std::isdigit(static_cast<unsigned char>(l[1])) &&
                        std::isdigit(static_cast<unsigned char>(l[2])) &&
                        (l.size() == 3 || l[3] == ' ' || l[3] == '-');
      int code = wellFormed ? static_cast<int>(parseInteger<long>(l.substr(0, 3)).value_or(0)) : 0;
      if (!wellFormed || (reply.code != 0 && code != reply.code))
        return failure("Ungültige Antwort des Mailservers: " + l.substr(0, 200));
      reply.code = code;
      reply.lines.push_back(l);
      if (l.size() == 3 || l[3] == ' ') return reply;
    }
  }

  // Reads a reply and checks its code against want (and want2 when not 0).
  Status expect(int want, int want2 = 0) {
    auto reply = read();
    if (!reply) return reply.error();
    // Kept so that hello can read the extension lines of the EHLO reply.
    last_ = *reply;
    if (reply->code == want || (want2 != 0 && reply->code == want2)) return {};
    return failure(reply->text());
  }

  Status command(const std::string& line, int want, int want2 = 0) { return send(line + "\r\n", want, want2); }
  // A command line that already ends in CR LF.
  Status send(std::string_view line, int want, int want2 = 0) {
    if (Status s = conn_.write(line); !s) return s;
    return expect(want, want2);
  }

  // EHLO, falling back to HELO; records the extensions the server announces.
  Status hello() {
    extensions_.clear();
    // When EHLO is refused, HELO is tried instead and extensions_ stays empty, so offers finds
    // neither STARTTLS nor AUTH.
    if (!command("EHLO localhost", 250)) return command("HELO localhost", 250);
    // Each line after the first names one extension: "250-STARTTLS", "250 AUTH PLAIN LOGIN".
    for (size_t i = 1; i < last_.lines.size(); ++i) {
      // A bare "250" line gives an empty word; "250 AUTH PLAIN LOGIN" gives "AUTH".
      std::string word = last_.lines[i].substr(std::min<size_t>(4, last_.lines[i].size()));
      word = word.substr(0, word.find(' '));
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      extensions_.insert(word);
    }
    return {};
  }

  bool offers(const std::string& extension) const { return extensions_.count(extension) > 0; }

  // Sends the message with a dot doubled at the start of every line, then the end-of-data line.
  Status data(std::string_view message) {
    if (Status s = command("DATA", 354); !s) return s;
    size_t sent = 0;
    // Finds the start of every line that begins with a dot. For ".a\n.b" this writes "", ".",
    // ".a\n", ".", ".b", which sends "..a\n..b".
    size_t dot = message.starts_with('.') ? 0 : message.find("\n.");
    // Moves past the newline, so that dot is the position of the dot itself.
    if (dot != std::string_view::npos && dot > 0) ++dot;
    while (dot != std::string_view::npos) {
      if (Status s = conn_.write(message.substr(sent, dot - sent)); !s) return s;
      if (Status s = conn_.write("."); !s) return s;
      sent = dot;
      dot = message.find("\n.", dot);
      if (dot != std::string_view::npos) ++dot;
    }
    if (Status s = conn_.write(message.substr(sent)); !s) return s;
    // A message that does not end in a newline gets CR LF first, so that the final dot stands on a
    // line of its own.
    std::string end = message.empty() || message.ends_with('\n') ? ".\r\n" : "\r\n.\r\n";
    if (Status s = conn_.write(end); !s) return s;
    return expect(250);
  }

 private:
  NetConn& conn_;
  Reply last_;
  std::set<std::string> extensions_;
};

// The failure behind the caller's words.
Error prefixed(const std::string& words, const Error& e) { return Error{words + e.message, words + e.cause, e.code}; }

// An IPv6 host is bracketed: "::1" on port 25 gives "[::1]:25".
std::string address(const std::string& host, int port) {
  std::string p = std::to_string(port);
  return host.find(':') != std::string::npos ? "[" + host + "]:" + p : host + ":" + p;
}

// AUTH PLAIN with an empty authorisation identity. Every copy of the credentials is wiped
// after sending.
Status login(Dialogue& smtp, const std::string& user, const std::string& password) {
  // The token holds an empty identity, NUL, the user, NUL and the password.
  std::string plain;
  plain.reserve(user.size() + password.size() + 2);
  plain += '\0';
  plain += user;
  plain += '\0';
  plain += password;
  std::string token = base64Encode(plain);
  std::string line;
  // 13 is the 11 characters of "AUTH PLAIN " plus CR LF.
  line.reserve(token.size() + 13);
  line += "AUTH PLAIN ";
  line += token;
  line += "\r\n";
  Status ok = smtp.send(line, 235);
  // Runs whether or not the login succeeded.
  for (std::string* s : {&plain, &token, &line}) OPENSSL_cleanse(s->data(), s->size());
  return ok;
}

}  // namespace

Status sendSMTP(const std::vector<std::string>& recipients, std::string_view message,
                const std::string& host, int port, const std::string& user, const std::string& password,
                const std::string& from, const SmtpLimits& limits) {
  if (port == 0) port = 587;
  const bool implicitTLS = port == 465;
  auto start = std::chrono::steady_clock::now();
  // The connect limit is counted from start. After connecting, the dialogue limit covers
  // everything else.
  auto conn = NetConn::open(host, port, implicitTLS, start + limits.connect);
  if (!conn) return prefixed("Mailserver nicht erreichbar (" + address(host, port) + "): ", conn.error());
  (*conn)->setDeadline(std::chrono::steady_clock::now() + limits.dialogue);

  Dialogue smtp(**conn);
  if (Status s = smtp.expect(220); !s) return s;
  if (Status s = smtp.hello(); !s) return s;

  if (!implicitTLS && smtp.offers("STARTTLS")) {
    Status s = smtp.command("STARTTLS", 220);
    // The second hello relearns the extensions over TLS, and AUTH is judged by that list.
    if (s) s = (*conn)->startTLS(host);
    if (s) s = smtp.hello();
    if (!s) return prefixed("Verschlüsselung (STARTTLS) fehlgeschlagen: ", s.error());
  }

  if (!user.empty()) {
    // Without TLS, a login is sent only to a server on this machine.
    if (!(*conn)->encrypted() && !(*conn)->peerLoopback())
      return failure("Anmeldung am Mailserver fehlgeschlagen: unverschlüsselte Verbindung");
    if (!smtp.offers("AUTH"))
      return failure("Anmeldung am Mailserver fehlgeschlagen: der Server bietet keine Anmeldung an");
    if (Status s = login(smtp, user, password); !s) return prefixed("Anmeldung am Mailserver fehlgeschlagen: ", s.error());
  }

  if (Status s = smtp.command("MAIL FROM:<" + from + ">", 250); !s) return s;
  for (const std::string& to : recipients) {
    // 251 accepts a recipient that the server forwards.
    if (Status s = smtp.command("RCPT TO:<" + to + ">", 250, 251); !s)
      return prefixed("Empfänger abgelehnt (" + to + "): ", s.error());
  }
  if (Status s = smtp.data(message); !s) return s;
  return smtp.command("QUIT", 221);
}
