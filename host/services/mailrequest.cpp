/*
 * Reads a mail request from its JSON body into a MailRequest, and the first field with the wrong
 * type rejects the whole request. The readers move strings out of the parsed document instead of
 * copying them, so each field can be read only once.
 */
#include "services/mailrequest.h"

#include "base/json.h"

namespace {

// JSON field readers: a missing field or null keeps the default; another type is a bad request.
// Texts are moved out of the parsed document: a request may carry 60 MiB of attachments.
bool readText(Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  // get_ref gives the stored string itself, so the move leaves it empty in the document; reading
  // the same key again would yield "".
  out = std::move(it->get_ref<std::string&>());
  return true;
}

bool readTexts(Json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (Json& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(std::move(v.get_ref<std::string&>()));
  }
  return true;
}

// Only an integer from 0 to 65535 is accepted; -1, 70000 or 25.5 make the request invalid, and 0
// stays allowed.
bool readPort(const Json& obj, int& out) {
  auto it = obj.find("port");
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  long long v = it->get<long long>();
  if (v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

// out is left alone when the field is missing or null.
bool readObject(Json& obj, const char* key, Json*& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  out = &*it;
  return true;
}

}  // namespace

std::optional<MailRequest> parseMailRequest(std::string_view body) {
  Json j = Json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  MailRequest r;
  Json noAccount = Json::object();
  // Without an "smtp" object the readers run on this empty object, so host, user, pass, from and
  // name stay empty and port stays 0.
  Json* smtp = &noAccount;
  bool ok = readObject(j, "smtp", smtp) && readText(*smtp, "host", r.smtp.host) &&
            readPort(*smtp, r.smtp.port) && readText(*smtp, "user", r.smtp.user) &&
            readText(*smtp, "pass", r.smtp.pass) && readText(*smtp, "from", r.smtp.from) &&
            readText(*smtp, "name", r.smtp.name) && readTexts(j, "to", r.to) &&
            readTexts(j, "cc", r.cc) && readText(j, "subject", r.subject) &&
            readText(j, "text", r.text);
  if (!ok) return std::nullopt;
  auto list = j.find("attachments");
  if (list != j.end() && !list->is_null()) {
    if (!list->is_array()) return std::nullopt;
    for (Json& a : *list) {
      if (!a.is_object()) return std::nullopt;
      MailAttachment m;
      // A "type" field is only checked for being a string or null; its text is not kept.
      std::string ignoredType;
      if (!readText(a, "name", m.name) || !readText(a, "html", m.html) ||
          !readText(a, "b64", m.b64) || !readText(a, "type", ignoredType))
        return std::nullopt;
      r.attachments.push_back(std::move(m));
    }
  }
  return r;
}
