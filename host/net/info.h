/*
 * Declares the info and ping handlers, whose parameters match the route table's Handler signature.
 */
#pragma once
// /api/info and /api/ping.
#include "net/answer.h"

void handleInfo(Context& ctx, const Request& req, Response& res, BodyReader& body);
void handlePing(Context& ctx, const Request& req, Response& res, BodyReader& body);
