#pragma once
// What a handler of the inner route table receives: the context, the request, the response,
// and the request body as a stream that the handler reads up to its own limit.
#include <functional>
#include <string>

#include "net/gate.h"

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
