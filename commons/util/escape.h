#pragma once
// Pieces of the backslash escapes that JSON strings and the %q form of texts have in common.

#include <string>
#include <string_view>

namespace vantrel::text {

// The escape both forms write for `c` with a letter or a backslash (\" \\ \b \f \n \r \t), or the
// empty text when `c` is not one of those.
constexpr std::string_view shortEscape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// Appends the low `digits` hexadecimal digits of `value` in lower case, zero-padded ("00e9" for
// 0xE9 and 4).
inline void appendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFu];
}

} // namespace vantrel::text
