#pragma once
// Members that take any JSON value are kept as nlohmann::json: owned, with object members in
// ascending key order. Numbers are kept as doubles, as a generic decoder reads them, so a value
// is written back in the number form of writer.h.

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <string>

#include "json/writer.h"

namespace vantrel::json {

nlohmann::json toAny(simdjson::dom::element element);

// Writes a free-form value with the system's output rules (sorted members, escapes, numbers).
void writeAny(JsonWriter& writer, const nlohmann::json& value);
std::string encodeAny(const nlohmann::json& value);

} // namespace vantrel::json
