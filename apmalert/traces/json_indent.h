#pragma once
// Re-indents compact JSON the way tables for people are written: one member or element per line,
// `indent` repeated once per level, ": " after member names, empty arrays and objects kept as
// [] and {}.

#include <string>
#include <string_view>

namespace vantrel::apmalert {

// `compact` must be valid JSON as JsonWriter writes it (no blanks between tokens).
std::string indentJson(std::string_view compact, std::string_view indent = "  ");

} // namespace vantrel::apmalert
