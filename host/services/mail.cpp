/*
 * Builds and sends the browser application's mail. handleMail checks the JSON request, turns each
 * attachment into bytes (HTML printed to PDF, the rest base64 decoded) and passes them to
 * buildMail. buildMail assembles one multipart/mixed message, which sendSMTP delivers to the To
 * and Cc addresses. Header texts pass through encodeWord, so non-ASCII subjects, names and file
 * names go out as encoded words, and every body is base64 in 76-character lines.
 */
#include "services/mail.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "base/base64.h"
#include "base/hex.h"
#include "base/mediatype.h"
#include "services/pdf.h"
#include "base/random.h"
#include "platform/localtime.h"
#include "services/smtp.h"

namespace {

// Reading stops at this size; an over-limit body is answered with 400 instead of being parsed.
constexpr size_t kBodyLimit = 62914560;  // 60 MiB: base64 attachments are a third larger than files

// Only bytes 0x20 to 0x7e pass: tab, CR, LF and every byte of a UTF-8 multibyte character make it
// false, and the empty string counts as printable.
bool printableASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// A quoted string for text that is already printable ASCII: double quotes, backslash escapes.
std::string quotedString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The sender for the From header. A plain display name with characters that mean something in
// an address list (a comma, say) is quoted, so the header still names one sender.
std::string sender(const SmtpConf& smtp) {
  if (smtp.name.empty()) return smtp.from;
  std::string name = encodeWord(smtp.name, true);
  // Only a name that encodeWord left unchanged, so printable ASCII, can be quoted; example: the
  // name Sales, North is sent in double quotes before the address.
  if (name == smtp.name && name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos)
    name = quotedString(name);
  return name + " <" + smtp.from + ">";
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The local time as RFC 5322 writes it: "Tue, 03 Mar 2026 14:05:09 +0100".
std::string mailDate(Time now) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  platform::CalendarTime t = platform::localCalendar(now);
  // utcOffset is in seconds and becomes minutes here; example: 3600 gives 60, printed +0100, and
  // -16200 gives 270, printed -0430.
  long offset = t.utcOffset / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.weekday],
                t.day, months[t.month - 1], t.year, t.hour, t.minute, t.second, sign,
                offset / 60, offset % 60);
  return buf;
}

std::string afterLast(std::string_view s, std::string_view separators) {
  size_t at = s.find_last_of(separators);
  return std::string(at == std::string_view::npos ? s : s.substr(at + 1));
}

// An upper estimate of the message size, so that it is built in one allocation.
size_t estimatedSize(const std::map<std::string, std::string>& attachments, const MailRequest& req) {
  // Base64 turns each 57 input bytes into one 76-character line plus CR LF, hence bytes/57*78;
  // subject ×4 and text ×3 leave room for encoding, and 2048 leaves room for the fixed headers.
  size_t n = 2048 + req.subject.size() * 4 + req.text.size() * 3;
  for (const auto& s : req.to) n += s.size() + 2;
  for (const auto& s : req.cc) n += s.size() + 2;
  for (const auto& [name, bytes] : attachments) n += 512 + name.size() * 4 + bytes.size() / 57 * 78 + 80;
  return n;
}

}  // namespace

bool validAddr(std::string_view address) {
  // Only the count of @ is checked, so "a@" passes; the character list keeps an address from
  // splitting an SMTP command or a header.
  if (address.size() >= 255) return false;
  if (address.find_first_of("\r\n<>,; \t") != std::string_view::npos) return false;
  size_t at = address.find('@');
  return at != std::string_view::npos && address.find('@', at + 1) == std::string_view::npos;
}

std::string wrap76(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 76 * 2);
  for (size_t i = 0; i < text.size(); i += 76) {
    if (i > 0) out += "\r\n";
    out.append(text.substr(i, 76));
  }
  return out;
}

std::string encodeWord(std::string_view text, bool phrase) {
  if (printableASCII(text)) return std::string(text);
  constexpr size_t kMaxWord = 75;
  const std::string open = "=?utf-8?q?", close = "?=";
  // Display names keep only letters, digits and !*+-/ literal; otherwise every visible ASCII byte
  // stays except =, ? and _, which have meaning inside an encoded word. A blank becomes _ in both
  // cases.
  auto keep = [phrase](unsigned char c) {
    if (phrase) return std::isalnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    return c >= '!' && c <= '~' && c != '=' && c != '?' && c != '_';
  };
  std::string out, word;
  auto finish = [&] {
    if (!out.empty()) out += ' ';
    out += open + word + close;
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    // One whole UTF-8 character at a time, so no word ends inside a character.
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: below 0x80 one byte, 0xc0 to 0xdf two, 0xe0 to 0xef
    // three, 0xf0 and up four; a stray continuation byte counts as one.
    size_t len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    std::string piece;
    for (size_t k = i; k < std::min(i + len, text.size()); ++k) {
      unsigned char c = static_cast<unsigned char>(text[k]);
      if (c == ' ') {
        piece += '_';
      } else if (keep(c)) {
        piece += static_cast<char>(c);
      } else {
        piece += '=';
        appendHexUpper(piece, c);
      }
    }
    // The prefix and suffix take 12 of the 75 characters, leaving 63 for the text; a piece is at
    // most 12 characters, so any piece fits in a fresh word. Example: Grüße becomes
    // =?utf-8?q?Gr=C3=BC=C3=9Fe?=.
    if (!word.empty() && open.size() + word.size() + piece.size() + close.size() > kMaxWord) finish();
    word += piece;
    i += len;
  }
  if (!word.empty()) finish();
  return out;
}

std::string buildMail(const std::map<std::string, std::string>& attachments, const MailRequest& req) {
  // Base64 never contains a hyphen, so no body line can equal the boundary.
  const std::string boundary = "quendra-" + randomHex(12);
  std::string m;
  m.reserve(estimatedSize(attachments, req));
  m += "From: " + sender(req.smtp) + "\r\nTo: " + joined(req.to) + "\r\n";
  if (!req.cc.empty()) m += "Cc: " + joined(req.cc) + "\r\n";
  m += "Subject: " + encodeWord(req.subject) + "\r\n";
  m += "Date: " + mailDate(std::chrono::system_clock::now()) + "\r\n";
  m += "Message-ID: <" + randomHex(16) + "@" + afterLast(req.smtp.from, "@") + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=" + quotedString(boundary) + "\r\n\r\n";

  std::string text;
  text.reserve(req.text.size());
  for (char c : req.text) {
    if (c == '\n') text += '\r';
    text += c;
  }
  m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
       "Content-Transfer-Encoding: base64\r\n\r\n" + wrap76(base64Encode(text)) + "\r\n";

  for (const auto& [name, bytes] : attachments) {
    m += "--" + boundary + "\r\nContent-Type: " + std::string(mediaType(name)) +
         "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=" +
         quotedString(encodeWord(name)) + "\r\n\r\n";
    m += wrap76(base64Encode(bytes));
    m += "\r\n";
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

void handleMail(Context& ctx, const Request&, Response& res, BodyReader& body) {
  // An over-limit or failed body leaves req empty and gets the same 400 as malformed JSON.
  const Body& in = body.read(kBodyLimit);
  std::optional<MailRequest> req;
  if (!in.overLimit && !in.failed) req = parseMailRequest(in.bytes);
  if (!req) return jsonErr(res, 400, "Ungültige Anfrage.");
  if (req->smtp.host.empty() || !validAddr(req->smtp.from))
    return jsonErr(res, 400, "Bitte zuerst den E-Mail-Versand (SMTP) unter Automatik einrichten.");
  if (req->to.empty()) return jsonErr(res, 400, "Empfänger fehlt.");

  std::vector<std::string> recipients = req->to;
  recipients.insert(recipients.end(), req->cc.begin(), req->cc.end());
  for (const auto& r : recipients) {
    if (!validAddr(r)) return jsonErr(res, 400, "Ungültige E-Mail-Adresse: " + r);
  }

  // Keyed by the final file name: a later attachment of the same name replaces an earlier one.
  // Each request copy is released once decoded, to keep the peak memory low.
  std::map<std::string, std::string> files;
  for (MailAttachment& a : req->attachments) {
    std::string name = afterLast(a.name, "/\\");
    if (!a.html.empty()) {
      Result<std::string> pdf = failure("");
      {
        // handlePDF holds the same mutex, so only one browser rendering runs at a time.
        std::lock_guard lock(ctx.pdfMu);
        pdf = htmlToPDF(a.html);
      }
      // A failed rendering ends the request with 500 before anything is sent; an attachment whose
      // b64 does not decode is left out without an error.
      if (!pdf) return answerError(res, 500, pdf.error());
      files[name] = std::move(pdf).value();
    } else if (auto bytes = base64Decode(a.b64)) {
      files[name] = std::move(*bytes);
    }
    // Swapping with an empty string releases the capacity, which clear() need not do.
    std::string().swap(a.b64);
    std::string().swap(a.html);
  }

  std::string message = buildMail(files, *req);
  files.clear();
  if (Status sent = sendSMTP(recipients, message, req->smtp.host, req->smtp.port, req->smtp.user,
                             req->smtp.pass, req->smtp.from);
      !sent)
    return answerError(res, 502, sent.error());
  writeJSON(res, Json{{"ok", true}});
}
