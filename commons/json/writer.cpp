#include "json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if !defined(__SSE2__)
// Whether any of the eight bytes of `word` is not plain: a control, a byte of 0x80 or above, or one
// of " \ < > &. Each test sets the high bit of a matching byte (borrows can mark more bytes, but
// only when one really matches).
constexpr bool anyNonPlainByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return ((word & kHigh) | control | zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\')) |
          zeroByte(word ^ (kOnes * '<')) | zeroByte(word ^ (kOnes * '>')) | zeroByte(word ^ (kOnes * '&'))) !=
         0;
}
#endif

// The place of the first byte at or after `i` that is not plain (a control, a byte of 0x80 or
// above, or one of " \ < > &), or the end of `value`. Sixteen bytes at a time where SSE2 is there
// (every x86-64), the tail as a block of its own; elsewhere eight, then one by one.
std::size_t skipPlain(std::string_view value, std::size_t i) {
#if defined(__SSE2__)
  // The non-plain bytes of sixteen, one bit each.
  const auto specialBytes = [](const char* sixteen) {
    __m128i bytes;
    std::memcpy(&bytes, sixteen, sizeof bytes);
    // As signed bytes, those of 0x80 and above are negative: one comparison finds them and the
    // controls.
    __m128i special = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
  };
  for (; i + 16 <= value.size(); i += 16) {
    if (const unsigned mask = specialBytes(value.data() + i); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i == value.size()) return i;
  if (value.size() >= 16) {
    // The tail as part of the last sixteen bytes, leaving out those already looked at.
    const std::size_t last = value.size() - 16;
    const unsigned mask = specialBytes(value.data() + last) >> (i - last);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : value.size();
  }
#else
  for (std::uint64_t word = 0; i + sizeof word <= value.size(); i += sizeof word) {
    std::memcpy(&word, value.data() + i, sizeof word);
    if (anyNonPlainByte(word)) break;
  }
#endif
  while (i < value.size() && kPlainByte[static_cast<unsigned char>(value[i])]) ++i;
  return i;
}

// The output of one escaped text. Texts full of quotes (a row's headers are JSON themselves) have
// an escape every few bytes: the pieces gather in a buffer on the stack and reach the string in
// large appends, and an escape is a few stores.
class EscapedText {
 public:
  explicit EscapedText(std::string& out) : out_(out) {}

  void plain(const char* begin, std::size_t length) {
    if (length == 0) return; // `begin` may then be null, which memcpy must not see
    if (length > kSize - used_) {
      flush();
      if (length > kSize / 2) {
        out_.append(begin, length);
        return;
      }
    }
    std::memcpy(buffer_ + used_, begin, length);
    used_ += length;
  }
  void quote() {
    if (used_ == kSize) flush();
    buffer_[used_++] = '"';
  }
  // \" \\ \b \f \n \r \t, else \u and four hex digits.
  void escape(char32_t code) {
    if (kSize - used_ < 6) flush();
    char* out = buffer_ + used_;
    const std::string_view shortForm = text::shortEscape(code);
    if (!shortForm.empty()) {
      out[0] = shortForm[0];
      out[1] = shortForm[1];
      used_ += 2;
      return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = kHex[(code >> 12) & 0xFu];
    out[3] = kHex[(code >> 8) & 0xFu];
    out[4] = kHex[(code >> 4) & 0xFu];
    out[5] = kHex[code & 0xFu];
    used_ += 6;
  }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 256;
  std::string& out_;
  char buffer_[kSize];
  std::size_t used_ = 0;
};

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

namespace {

// Appends `before` as it is, then `value` quoted and escaped, with one append in most cases.
void appendAfterEscaped(std::string& out, std::string_view before, std::string_view value) {
  if (value.empty()) { // a row has many
    out += before;
    out += "\"\"";
    return;
  }
  EscapedText escaped(out);
  escaped.plain(before.data(), before.size());
  escaped.quote();
  std::size_t plainStart = 0;
  auto flush = [&](std::size_t upTo) { escaped.plain(value.data() + plainStart, upTo - plainStart); };
  for (std::size_t i = skipPlain(value, 0); i < value.size(); i = skipPlain(value, i)) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x80) {
      flush(i);
      escaped.escape(c); // quotes, backslashes, controls and < > &
      plainStart = ++i;
      continue;
    }
    char32_t rune = 0;
    const std::size_t len = text::decodeUtf8(value, i, rune);
    if (len == 0) {
      flush(i);
      escaped.escape(0xFFFD);
      plainStart = ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript; escape them like the other line breaks.
    if (rune == 0x2028 || rune == 0x2029) {
      flush(i);
      escaped.escape(rune);
      plainStart = i + len;
    }
    i += len;
  }
  flush(value.size());
  escaped.quote();
  escaped.flush();
}

} // namespace

void JsonWriter::appendEscaped(std::string& out, std::string_view value) {
  appendAfterEscaped(out, {}, value);
}

void JsonWriter::textMember(std::string_view quotedName, std::string_view value) {
  separate();
  appendAfterEscaped(out_, quotedName, value);
}

void JsonWriter::integerMember(std::string_view quotedName, std::int64_t value) {
  char buffer[96];
  if (quotedName.size() > sizeof buffer - 24) {
    rawKey(quotedName);
    integer(value);
    return;
  }
  separate();
  std::memcpy(buffer, quotedName.data(), quotedName.size());
  auto [end, ec] = std::to_chars(buffer + quotedName.size(), buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

} // namespace vantrel::json
