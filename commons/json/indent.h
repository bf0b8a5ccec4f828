#pragma once
// Re-indents compact JSON for files and tables that people read: one member or element per line,
// `indent` repeated once per level, ": " after member names, empty arrays and objects kept as []
// and {}. Member texts, numbers and escapes stay as they are.

#include <string>
#include <string_view>

namespace vantrel::json {

// `compact` must be one valid JSON value without blanks between tokens, as JsonWriter writes it.
std::string indentJson(std::string_view compact, std::string_view indent);

} // namespace vantrel::json
