/*
 * Builds a quoted text in one pass, decoding a character at a time and choosing the first escape
 * form that fits it. Bytes that do not decode are escaped singly, so the loop advances on any
 * input.
 */
#include "util/quote.h"

#include "util/escape.h"
#include "util/utf8.h"

namespace vantrel::text {

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    char32_t rune = 0;
    const std::size_t len = decodeUtf8(value, i, rune);
    if (len == 0) {
      // Only one byte is consumed before decoding is tried again, so the truncated sequence e2 82
      // becomes \xe2\x82.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(value[i]), 2);
      ++i;
      continue;
    }
    // Tried before the numeric forms, so that a newline reads \n and not \x0a.
    if (const std::string_view escape = shortEscape(rune); !escape.empty()) {
      out += escape;
    } else if (rune == '\a') {
      out += "\\a";
    } else if (rune == '\v') {
      out += "\\v";
    } else if (rune < 0x20 || rune == 0x7F) {
      out += "\\x";
      appendHex(out, static_cast<unsigned>(rune), 2);
    } else if ((rune >= 0x80 && rune < 0xA0) || rune == 0xAD || rune == 0x2028 || rune == 0x2029 ||
               rune == 0xFEFF) {
      // Four digits are enough, since the largest value reaching this branch is 0xFEFF.
      out += "\\u";
      appendHex(out, static_cast<unsigned>(rune), 4);
    } else {
      out.append(value.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

} // namespace vantrel::text
