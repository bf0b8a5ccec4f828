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
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

// Bytes looked at together: one bit each in a mask of the bytes that are not plain.
constexpr std::size_t kBlock = 16;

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

// Whether all `length` bytes (4 to 16) are plain, read as two words that may overlap; four to
// seven bytes fill the rest of their words with plain ones.
bool allPlain(const char* bytes, std::size_t length) {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (length >= 8) {
    std::memcpy(&first, bytes, 8);
    std::memcpy(&last, bytes + length - 8, 8);
  } else {
    constexpr std::uint64_t kPlainFill = 0x6161616100000000ULL; // "aaaa" above the four bytes
    std::uint32_t half = 0;
    std::memcpy(&half, bytes, 4);
    first = kPlainFill | half;
    std::memcpy(&half, bytes + length - 4, 4);
    last = kPlainFill | half;
  }
  return !anyNonPlainByte(first) && !anyNonPlainByte(last);
}

// Copies `length` bytes, at most 2 * kBlock, as two fixed-size copies that may overlap: a row's
// many short texts then cost no call each.
void copyShort(char* to, const char* from, std::size_t length) {
  if (length >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + length - 16, from + length - 16, 16);
  } else if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

// The bytes of `block` (kBlock of them) that are not plain (a control, a byte of 0x80 or above, or
// one of " \ < > &), one bit each.
unsigned specialBytes(const char* block) {
#if defined(__SSE2__)
  __m128i bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  // As signed bytes, those of 0x80 and above are negative: one comparison finds them and the
  // controls.
  __m128i special = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
#else
  unsigned mask = 0;
  for (std::size_t k = 0; k < kBlock; ++k) {
    if (!kPlainByte[static_cast<unsigned char>(block[k])]) mask |= 1u << k;
  }
  return mask;
#endif
}

// The special bytes of value[i, i + kBlock), or of the rest when fewer bytes are left, one bit
// each (bit 0 for value[i]). The rest is read as part of the last whole block where there is one.
// Inlined into both callers: a call per block and per short text cost more than the look itself.
[[gnu::always_inline]] inline unsigned specialBytesFrom(std::string_view value, std::size_t i) {
  if (i + kBlock <= value.size()) return specialBytes(value.data() + i);
  if (value.size() >= kBlock) {
    const std::size_t last = value.size() - kBlock;
    return specialBytes(value.data() + last) >> (i - last);
  }
  // A short text is most often plain throughout: two words tell.
  const std::size_t left = value.size() - i;
  if (left >= 4 && allPlain(value.data() + i, left)) return 0;
  unsigned mask = 0;
  for (std::size_t k = i; k < value.size(); ++k) {
    if (!kPlainByte[static_cast<unsigned char>(value[k])]) mask |= 1u << (k - i);
  }
  return mask;
}

// Output gathered in a buffer and appended to the string in large pieces. Texts full of quotes (a
// row's headers are JSON themselves) have an escape every few bytes, and a row has some forty
// members: each piece is a few stores, not an append.
class EscapedText {
 public:
  EscapedText(std::string& out, char* buffer, std::size_t size, std::size_t used)
      : out_(out), buffer_(buffer), size_(size), used_(used) {}

  std::size_t used() const { return used_; }

  void plain(const char* begin, std::size_t length) {
    if (length == 0) return; // `begin` may then be null, which memcpy must not see
    if (length > size_ - used_) {
      flush();
      if (length > size_ / 2) {
        out_.append(begin, length);
        return;
      }
    }
    if (length <= 2 * kBlock) {
      copyShort(buffer_ + used_, begin, length);
    } else {
      std::memcpy(buffer_ + used_, begin, length);
    }
    used_ += length;
  }
  // Bytes of a text whose source can be read kBlock bytes from `begin` on: a short run is one
  // fixed-size copy.
  void run(const char* begin, std::size_t length, bool sourceHasBlock) {
    if (sourceHasBlock && length <= kBlock && size_ - used_ >= kBlock) {
      std::memcpy(buffer_ + used_, begin, kBlock);
      used_ += length;
      return;
    }
    plain(begin, length);
  }
  void put(char c) {
    if (used_ == size_) flush();
    buffer_[used_++] = c;
  }
  // \" \\ \b \f \n \r \t, else \u and four hex digits.
  void escape(char32_t code) {
    if (size_ - used_ < 6) flush();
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
  void integer(std::int64_t value) {
    constexpr std::size_t kDigits = 20; // "-9223372036854775808"
    if (size_ - used_ < kDigits) flush();
    const auto [end, ec] = std::to_chars(buffer_ + used_, buffer_ + used_ + kDigits, value);
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_;
};

// Writes `value` quoted and escaped.
void writeEscaped(EscapedText& escaped, std::string_view value) {
  escaped.put('"');
  std::size_t plainStart = 0;
  auto flush = [&](std::size_t upTo) {
    escaped.run(value.data() + plainStart, upTo - plainStart, plainStart + kBlock <= value.size());
  };
  // The special bytes of a block are taken in turn from its mask: text that is JSON itself (a
  // row's headers) has a quote every few bytes, and the block is not looked at again for each.
  std::size_t block = 0;
  while (block < value.size()) {
    std::size_t next = block + kBlock;
    for (unsigned mask = specialBytesFrom(value, block); mask != 0; mask &= mask - 1) {
      const std::size_t i = block + static_cast<std::size_t>(std::countr_zero(mask));
      const auto c = static_cast<unsigned char>(value[i]);
      if (c == '"' || c == '\\') {
        flush(i);
        escaped.put('\\'); // the backslash of \" or \\, whose second byte opens the next run
        plainStart = i;
        continue;
      }
      if (c < 0x80) {
        flush(i);
        escaped.escape(c); // controls and < > &
        plainStart = i + 1;
        continue;
      }
      char32_t rune = 0;
      const std::size_t len = text::decodeUtf8(value, i, rune);
      if (len == 0) {
        flush(i);
        escaped.escape(0xFFFD);
        plainStart = i + 1;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript; escape them like the other line breaks.
      if (rune == 0x2028 || rune == 0x2029) {
        flush(i);
        escaped.escape(rune);
        plainStart = i + len;
      }
      // The sequence's other bytes are not looked at again; one that reaches past the block
      // moves the next block to where it ends.
      if (i + len >= next) {
        next = i + len;
        break;
      }
      const std::size_t at = i - block;
      mask &= ~((2u << (at + len - 1)) - 1) | (1u << at);
    }
    block = next;
  }
  flush(value.size());
  escaped.put('"');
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
  char buffer[256];
  EscapedText escaped(out, buffer, sizeof buffer, 0);
  writeEscaped(escaped, value);
  escaped.flush();
}

namespace {

// The comma before every member but the first of its object (as separate() writes it) and the
// member's name.
void beginMember(EscapedText& escaped, bool& needComma, std::string_view quotedName) {
  if (needComma) escaped.put(',');
  needComma = true;
  escaped.plain(quotedName.data(), quotedName.size());
}

// Writes `value` quoted and escaped. Most texts of rows and headers are short and plain: they are
// written here, without the escaping loop.
void writeText(EscapedText& escaped, std::string_view value) {
  if (value.size() <= kBlock && specialBytesFrom(value, 0) == 0) {
    escaped.put('"');
    escaped.plain(value.data(), value.size());
    escaped.put('"');
  } else {
    writeEscaped(escaped, value);
  }
}

void writeNumber(EscapedText& escaped, double value) {
  const std::string digits = text::formatJsonNumber(value);
  escaped.plain(digits.data(), digits.size());
}

} // namespace

void JsonWriter::Members::text(std::string_view quotedName, std::string_view value) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  beginMember(escaped, writer_.needComma_, quotedName);
  writeText(escaped, value);
  used_ = escaped.used();
}

void JsonWriter::Members::integer(std::string_view quotedName, std::int64_t value) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  beginMember(escaped, writer_.needComma_, quotedName);
  escaped.integer(value);
  used_ = escaped.used();
}

void JsonWriter::Members::number(std::string_view quotedName, double value) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  beginMember(escaped, writer_.needComma_, quotedName);
  writeNumber(escaped, value);
  used_ = escaped.used();
}

void JsonWriter::Value::word(std::string_view literal) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  escaped.plain(literal.data(), literal.size());
  used_ = escaped.used();
}

void JsonWriter::Value::text(std::string_view value) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  writeText(escaped, value);
  used_ = escaped.used();
}

void JsonWriter::Value::number(double value) {
  EscapedText escaped(writer_.out_, buffer_, kSize, used_);
  writeNumber(escaped, value);
  used_ = escaped.used();
}

} // namespace vantrel::json
