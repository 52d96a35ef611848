#pragma once
// POST /api/mail: the browser application's outgoing mail. The host keeps nothing of a request
// (the SMTP password included); HTML attachments are printed to PDF under Context::pdfMu.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/answer.h"
#include "services/mailrequest.h"

// Shorter than 255 bytes, exactly one "@", no CR, LF, "<", ">", ",", ";", blank or tab.
bool validAddr(std::string_view address);

// text cut into lines of 76 characters joined by CR LF; no line break after the last line.
std::string wrap76(std::string_view text);

// text unchanged when it is printable ASCII, else RFC 2047 "Q" encoded words in utf-8, each at
// most 75 characters, separated by blanks. phrase: encode everything but letters, digits and
// "!*+-/" as a display name requires.
std::string encodeWord(std::string_view text, bool phrase = false);

// The complete message: headers, the text part and one part per attachment (the map's order,
// bytes ascending). Every line ends in CR LF.
std::string buildMail(const std::map<std::string, std::string>& attachments, const MailRequest& req);

void handleMail(Context& ctx, const Request& req, Response& res, BodyReader& body);
