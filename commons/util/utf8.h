#pragma once
// Decoding of UTF-8 for the writers that must tell valid text from stray bytes (JSON strings,
// quoted log texts). Strict: overlong forms, surrogates (U+D800..U+DFFF) and code points above
// U+10FFFF are invalid, as are truncated sequences.

#include <cstddef>
#include <string_view>

namespace vantrel::text {

// Decodes the sequence that starts at s[i] into `rune`; returns its length in bytes (1 to 4), or 0
// when the bytes there are not valid UTF-8. Inline: writers call it once per non-ASCII character.
inline std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0; // the smallest code point that needs this many bytes
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, rune = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, rune = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, rune = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b & 0x3Fu);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

// The length of the longest prefix of `s` of at most `limit` bytes that does not end inside a
// multi-byte character (stray continuation bytes at the cut are left out as well).
inline std::size_t utf8PrefixLength(std::string_view s, std::size_t limit) {
  if (limit >= s.size()) return s.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

} // namespace vantrel::text
