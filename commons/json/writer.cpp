#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "util/text.h"

namespace vantrel::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII other than the quote, the backslash and < > &.
// One table look-up per byte keeps the common case (plain text) a tight loop.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

// Whether any of the eight bytes of `word` is not plain: a control, a byte of 0x80 or above, or one
// of " \ < > &. Each test sets the high bit of a matching byte (borrows can mark more bytes, but
// only when one really matches), so long plain runs are skipped eight bytes at a time.
constexpr bool anyNonPlainByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return ((word & kHigh) | control | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\')) |
          zeroByte(word ^ (kOnes * '<')) | zeroByte(word ^ (kOnes * '>')) | zeroByte(word ^ (kOnes * '&'))) !=
         0;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of a valid UTF-8 sequence at s[i], or 0.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  unsigned rune = 0;
  unsigned min = 0;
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

} // namespace

void JsonWriter::key(std::string_view name) {
  separate();
  appendEscaped(out_, name);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JsonWriter::number(double value) {
  separate();
  out_ += text::formatJsonNumber(value);
}

void JsonWriter::appendEscaped(std::string& out, std::string_view value) {
  out += '"';
  std::size_t plainStart = 0;
  auto flush = [&](std::size_t upTo) { out.append(value.data() + plainStart, upTo - plainStart); };
  for (std::size_t i = 0; i < value.size();) {
    for (std::uint64_t word = 0; i + sizeof word <= value.size(); i += sizeof word) {
      std::memcpy(&word, value.data() + i, sizeof word);
      if (anyNonPlainByte(word)) break;
    }
    while (i < value.size() && kPlainByte[static_cast<unsigned char>(value[i])]) ++i;
    if (i == value.size()) break;
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          appendUnicodeEscape(out, c); // other controls and < > &
      }
      plainStart = ++i;
      continue;
    }
    const std::size_t len = validSequenceLength(value, i);
    if (len == 0) {
      flush(i);
      out += "\\ufffd";
      plainStart = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript; escape them like the other line breaks.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xA8) {
      flush(i);
      appendUnicodeEscape(out, 0x2028u + (static_cast<unsigned char>(value[i + 2]) & 1u));
      plainStart = i + len;
    }
    i += len;
  }
  flush(value.size());
  out += '"';
}

} // namespace vantrel::json
