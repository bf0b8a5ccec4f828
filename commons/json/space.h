#pragma once
// The whitespace JSON allows between tokens.

namespace vantrel::json {

constexpr bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace vantrel::json
