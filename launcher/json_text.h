#pragma once
// JSON text in the exact forms the configuration files take when the launcher rewrites them.
//
// A rewritten file keeps the members it does not touch as they were written (same member order,
// same number spellings, same escapes), only re-indented; the members it decodes are written
// anew by json::writeAny: keys in ascending byte order, numbers as double-precision values in the
// shortest form that reads back the same. Inside every string the characters <, > and & are
// written as \u003c, \u003e and \u0026.

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace vantrel::launcher::json_text {

// Members of one object, each kept as its raw JSON text; duplicate keys: the last one wins.
using RawObject = std::map<std::string, std::string>;

// Splits a JSON object into its members without decoding their values.
Result<RawObject> splitRawObject(std::string_view text);
// Removes insignificant white space and writes <, >, &, U+2028 and U+2029 inside strings as
// escapes; the text must be one valid JSON value.
Result<std::string> compactJson(std::string_view text);
// Compact object text of the raw members, keys in ascending order.
Result<std::string> encodeRawObject(const RawObject& members);

// Decodes a JSON text as a generic value: every number becomes a double.
Result<nlohmann::json> decodeGeneric(std::string_view text);

} // namespace vantrel::launcher::json_text
