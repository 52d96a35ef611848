#pragma once
// /api/data: the company's encrypted document daten.json, returned unchanged and replaced whole
// by a signed PUT of an envelope of at most 200 MiB.
#include "net/answer.h"

void handleData(Context& ctx, const Request& req, Response& res, BodyReader& body);
