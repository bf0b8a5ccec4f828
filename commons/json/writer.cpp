#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "util/escape.h"
#include "util/number_text.h"
#include "util/utf8.h"

namespace vantrel::json {
namespace {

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
  text::appendHex(out, code, 4);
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
      if (const std::string_view escape = text::shortEscape(c); !escape.empty()) {
        out += escape;
      } else {
        appendUnicodeEscape(out, c); // other controls and < > &
      }
      plainStart = ++i;
      continue;
    }
    char32_t rune = 0;
    const std::size_t len = text::decodeUtf8(value, i, rune);
    if (len == 0) {
      flush(i);
      out += "\\ufffd";
      plainStart = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript; escape them like the other line breaks.
    if (rune == 0x2028 || rune == 0x2029) {
      flush(i);
      appendUnicodeEscape(out, rune);
      plainStart = i + len;
    }
    i += len;
  }
  flush(value.size());
  out += '"';
}

} // namespace vantrel::json
