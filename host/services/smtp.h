#pragma once
// The SMTP client: delivers one finished message to one server.
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

struct SmtpLimits {
  Millis connect{20'000};    // connecting, and on port 465 the TLS handshake too
  Millis dialogue{120'000};  // everything after connecting
};

// Port 0 means 587. Port 465 speaks TLS from the first byte; other ports switch to TLS when the
// server offers STARTTLS. A login (AUTH PLAIN) is sent only over TLS or to this machine.
// A failure carries a German message for the user. The password appears in no message and is
// sent nowhere but in the login.
Status sendSMTP(const std::vector<std::string>& recipients, std::string_view message,
                const std::string& host, int port, const std::string& user, const std::string& password,
                const std::string& from, const SmtpLimits& limits = {});
