#pragma once
// The router: the refusals that come before any body is read (body framing, the Host header and
// Origin checks, the session token under /api/), the security headers, then the inner route
// table of every API handler, /hello and the application's files. Handlers themselves need only
// net/answer.h.
#include <httplib.h>

#include "app/context.h"

// Registers the application's files, /hello and /api/ behind the gate on the server.
void mountRoutes(httplib::Server& server, Context& ctx);
