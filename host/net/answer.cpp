/*
 * Turns handler results into JSON answers: writeJSON and jsonErr set the status and body,
 * answerError also logs server failures, and mandFrom reads the company id.
 */
#include "net/answer.h"

#include "app/log.h"
#include "net/ids.h"

void writeJSON(Response& res, const Json& value) {
  res.status = 200;
  res.set_content(jsonText(value) + "\n", "application/json; charset=utf-8");
}

void jsonErr(Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(jsonText(Json{{"error", message}}) + "\n", "application/json; charset=utf-8");
}

void answerError(Response& res, int status, const Error& error) {
  // Only 5xx failures log their cause; a client error only answers with its message.
  if (status >= 500) logLine(error.cause);
  jsonErr(res, status, error.message);
}

std::optional<std::string> mandFrom(const Request& req, Response& res) {
  std::string id = req.has_param("m") ? req.get_param_value("m") : "";
  // A missing or empty m both select "standard", which skips the id check.
  if (id.empty()) return "standard";
  if (!isCompanyId(id)) {
    jsonErr(res, 400, "Ungültiger Mandant.");
    return std::nullopt;
  }
  return id;
}
