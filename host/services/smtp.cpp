#include "services/smtp.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "base/base64.h"
#include "services/netconn.h"

namespace {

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

// One SMTP conversation. Each step returns false with error set to the SMTP layer's message
// (the server's reply, or why the connection failed).
class Dialogue {
 public:
  explicit Dialogue(NetConn& conn) : conn_(conn) {}

  bool read(Reply& reply, std::string& error) {
    reply = {};
    for (;;) {
      std::string line;
      if (!conn_.readLine(line, error)) return false;
      bool wellFormed = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                        std::isdigit(static_cast<unsigned char>(line[1])) &&
                        std::isdigit(static_cast<unsigned char>(line[2])) &&
                        (line.size() == 3 || line[3] == ' ' || line[3] == '-');
      int code = wellFormed ? std::stoi(line.substr(0, 3)) : 0;
      if (!wellFormed || (reply.code != 0 && code != reply.code)) {
        error = "Ungültige Antwort des Mailservers: " + line.substr(0, 200);
        return false;
      }
      reply.code = code;
      reply.lines.push_back(line);
      if (line.size() == 3 || line[3] == ' ') return true;
    }
  }

  // Reads a reply and checks its code against want (and want2 when not 0).
  bool expect(int want, std::string& error, int want2 = 0) {
    Reply reply;
    if (!read(reply, error)) return false;
    last_ = reply;
    if (reply.code == want || (want2 != 0 && reply.code == want2)) return true;
    error = reply.text();
    return false;
  }

  bool command(const std::string& line, int want, std::string& error, int want2 = 0) {
    return send(line + "\r\n", want, error, want2);
  }
  // A command line that already ends in CR LF.
  bool send(std::string_view line, int want, std::string& error, int want2 = 0) {
    return conn_.write(line, error) && expect(want, error, want2);
  }

  // EHLO, falling back to HELO; records the extensions the server announces.
  bool hello(std::string& error) {
    if (command("EHLO localhost", 250, error)) {
      extensions_.clear();
      // Each line after the first names one extension: "250-STARTTLS", "250 AUTH PLAIN LOGIN".
      for (size_t i = 1; i < last_.lines.size(); ++i) {
        std::string word = last_.lines[i].substr(std::min<size_t>(4, last_.lines[i].size()));
        word = word.substr(0, word.find(' '));
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        extensions_.insert(word);
      }
      return true;
    }
    extensions_.clear();
    return command("HELO localhost", 250, error);
  }

  bool offers(const std::string& extension) const { return extensions_.count(extension) > 0; }

  // Sends the message with a dot doubled at the start of every line, then the end-of-data line.
  bool data(std::string_view message, std::string& error) {
    if (!command("DATA", 354, error)) return false;
    size_t sent = 0;
    size_t dot = message.starts_with('.') ? 0 : message.find("\n.");
    if (dot != std::string_view::npos && dot > 0) ++dot;
    while (dot != std::string_view::npos) {
      if (!conn_.write(message.substr(sent, dot - sent), error) || !conn_.write(".", error)) return false;
      sent = dot;
      dot = message.find("\n.", dot);
      if (dot != std::string_view::npos) ++dot;
    }
    if (!conn_.write(message.substr(sent), error)) return false;
    std::string end = message.empty() || message.ends_with('\n') ? ".\r\n" : "\r\n.\r\n";
    return conn_.write(end, error) && expect(250, error);
  }

 private:
  NetConn& conn_;
  Reply last_;
  std::set<std::string> extensions_;
};

std::string address(const std::string& host, int port) {
  std::string p = std::to_string(port);
  return host.find(':') != std::string::npos ? "[" + host + "]:" + p : host + ":" + p;
}

// AUTH PLAIN with an empty authorisation identity. Every copy of the credentials is wiped
// after sending.
bool login(Dialogue& smtp, const std::string& user, const std::string& password,
           std::string& error) {
  std::string plain;
  plain.reserve(user.size() + password.size() + 2);
  plain += '\0';
  plain += user;
  plain += '\0';
  plain += password;
  std::string token = base64Encode(plain);
  std::string line;
  line.reserve(token.size() + 13);
  line += "AUTH PLAIN ";
  line += token;
  line += "\r\n";
  bool ok = smtp.send(line, 235, error);
  for (std::string* s : {&plain, &token, &line}) OPENSSL_cleanse(s->data(), s->size());
  return ok;
}

}  // namespace

std::optional<std::string> sendSMTP(const std::vector<std::string>& recipients,
                                    std::string_view message, const std::string& host, int port,
                                    const std::string& user, const std::string& password,
                                    const std::string& from, const SmtpLimits& limits) {
  if (port == 0) port = 587;
  const bool implicitTLS = port == 465;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<NetConn> conn = NetConn::open(host, port, implicitTLS, start + limits.connect, error);
  if (!conn) return "Mailserver nicht erreichbar (" + address(host, port) + "): " + error;
  conn->setDeadline(std::chrono::steady_clock::now() + limits.dialogue);

  Dialogue smtp(*conn);
  if (!smtp.expect(220, error) || !smtp.hello(error)) return error;

  if (!implicitTLS && smtp.offers("STARTTLS")) {
    if (!smtp.command("STARTTLS", 220, error) || !conn->startTLS(host, error) || !smtp.hello(error))
      return "Verschlüsselung (STARTTLS) fehlgeschlagen: " + error;
  }

  if (!user.empty()) {
    if (!conn->encrypted() && !conn->peerLoopback())
      return "Anmeldung am Mailserver fehlgeschlagen: unverschlüsselte Verbindung";
    if (!smtp.offers("AUTH"))
      return "Anmeldung am Mailserver fehlgeschlagen: der Server bietet keine Anmeldung an";
    if (!login(smtp, user, password, error)) return "Anmeldung am Mailserver fehlgeschlagen: " + error;
  }

  if (!smtp.command("MAIL FROM:<" + from + ">", 250, error)) return error;
  for (const std::string& to : recipients) {
    if (!smtp.command("RCPT TO:<" + to + ">", 250, error, 251))
      return "Empfänger abgelehnt (" + to + "): " + error;
  }
  if (!smtp.data(message, error)) return error;
  if (!smtp.command("QUIT", 221, error)) return error;
  return std::nullopt;
}
