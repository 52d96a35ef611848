#pragma once
// The router: guard (Host header and Origin checks plus security headers), requireToken (the
// session token), then the inner route table of every API handler, /hello and the application's
// files. Handlers themselves need only net/answer.h.
#include <httplib.h>

#include "app/context.h"

// Registers the application's files, /hello and /api/ behind guard on the server.
void mountRoutes(httplib::Server& server, Context& ctx);
