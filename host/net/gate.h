#pragma once
// The request gate and the answer conventions every handler shares.
// guard: Host header and Origin checks plus security headers; requireToken: the session token;
// then the inner route table. Answers: writeJSON for success, jsonErr for failure.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>

#include "app/context.h"

using Json = nlohmann::ordered_json;
using Request = httplib::Request;
using Response = httplib::Response;

// Full-string identifier patterns, compiled once.
const std::regex& companyIdPattern();   // ^[a-z0-9-]{1,40}$
const std::regex& fileIdPattern();      // ^[A-Za-z0-9]{8,40}$
const std::regex& trashNamePattern();   // ^([a-z0-9-]{1,40})_(\d{8}-\d{6})$
const std::regex& sealHeadPattern();    // ^(\d{1,9}) ([a-f0-9]{64})$
bool isCompanyId(const std::string& s);

// JSON with "<", ">", "&" written as \u003c, \u003e, \u0026 (one escape for all host JSON).
// Compact by default; indent > 0 puts each member on its own line, indented that many spaces
// per level.
std::string jsonText(const Json& value, int indent = -1);
// 200, application/json; charset=utf-8, the JSON and one line feed.
void writeJSON(Response& res, const Json& value);
// The given status and {"error": message} followed by one line feed.
void jsonErr(Response& res, int status, const std::string& message);
// Company id from the first value of m ("standard" when absent or empty). Answers 400 and
// returns nothing when the id is invalid.
std::optional<std::string> mandFrom(const Request& req, Response& res);

// Registers the application's files, /hello and /api/ behind guard on the server.
void mountRoutes(httplib::Server& server, Context& ctx);
