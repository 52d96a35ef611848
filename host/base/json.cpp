#include "base/json.h"

std::string jsonText(const Json& value, int indent) {
  // "<", ">" and "&" occur only inside strings in JSON text, so replacing them afterwards
  // is the same as escaping them inside every string.
  std::string raw = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}
