#pragma once
// JSON as the host writes it, in answers and in its own files.
#include <nlohmann/json.hpp>
#include <string>

// Objects keep their members in the order they were set (records in declaration order).
using Json = nlohmann::ordered_json;

// JSON with "<", ">", "&" written as \u003c, \u003e, \u0026 (one escape for all host JSON).
// Compact by default; indent > 0 puts each member on its own line, indented that many spaces
// per level.
std::string jsonText(const Json& value, int indent = -1);
