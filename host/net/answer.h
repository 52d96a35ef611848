#pragma once
// What a handler of the inner route table receives (the context, the request, the response and
// the body as a stream it reads up to its own limit) and how it answers: writeJSON for success,
// jsonErr for failure. The router itself is net/gate.h.
#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "app/context.h"
#include "base/json.h"
#include "base/result.h"

using Request = httplib::Request;
using Response = httplib::Response;

struct Body {
  std::string bytes;      // what was read, at most the limit
  bool overLimit = false; // more bytes followed the limit (they were not read)
  bool failed = false;    // the connection broke while reading
  std::string sha256;     // SHA-256 of bytes (64 lowercase hex digits), taken while they arrived
};

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads the whole body, at most limit bytes. A second call returns the same result.
  virtual const Body& read(size_t limit) = 0;
};

using Handler = std::function<void(Context&, const Request&, Response&, BodyReader&)>;

// 200, application/json; charset=utf-8, the JSON and one line feed.
void writeJSON(Response& res, const Json& value);
// The given status and {"error": message} followed by one line feed.
void jsonErr(Response& res, int status, const std::string& message);
// jsonErr with the failure's message; a server-side failure (5xx) also logs its cause.
void answerError(Response& res, int status, const Error& error);
// Company id from the first value of m ("standard" when absent or empty). Answers 400 and
// returns nothing when the id is invalid.
std::optional<std::string> mandFrom(const Request& req, Response& res);
