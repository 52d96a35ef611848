#pragma once
// The request of POST /api/mail, read from its JSON body. The host keeps nothing of it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SmtpConf {
  std::string host;
  int port = 0;  // 0: 587
  std::string user;
  std::string pass;
  std::string from;
  std::string name;
  bool operator==(const SmtpConf&) const = default;
};

struct MailAttachment {
  std::string name;
  std::string html;  // when not empty: printed to PDF and attached under name
  std::string b64;   // otherwise: the file's bytes
  bool operator==(const MailAttachment&) const = default;
};

struct MailRequest {
  SmtpConf smtp;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string subject;
  std::string text;
  std::vector<MailAttachment> attachments;
  bool operator==(const MailRequest&) const = default;
};

// The request record from JSON; nothing when the text is not JSON or a field has the wrong type.
// Missing fields and null stay empty.
std::optional<MailRequest> parseMailRequest(std::string_view body);
