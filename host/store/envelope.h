#pragma once
// The shallow check of a company document before it is stored: one pass over the bytes that
// validates the whole JSON text and picks out only the top-level "quendra" and "ws"."pub".
// Nothing is copied, so a 200 MiB envelope costs no memory beyond its own bytes.
#include <optional>
#include <string_view>

#include "store/writekey.h"

struct Envelope {
  bool json = false;          // the body is one valid JSON text (RFC 8259, UTF-8)
  bool encrypted = false;     // the top level is an object with an integer "quendra" of at least 2
  std::optional<JwkPub> pub;  // "ws"."pub"."x"/"y" when "ws" is an object; missing parts are ""
};

Envelope readEnvelope(std::string_view body);
