#pragma once
// /api/files/<company id>/<receipt file id>: receipt files as opaque (encrypted) bytes in the
// company folder's belege/, stored once by a signed PUT and never overwritten, read back as
// they are, removed by a signed DELETE.
#include "net/answer.h"

void handleFiles(Context& ctx, const Request& req, Response& res, BodyReader& body);
