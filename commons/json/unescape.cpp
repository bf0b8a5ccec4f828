#include "json/unescape.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::json {
namespace {

constexpr std::size_t kBlock = kUnescapeSlack;

struct BlockMasks {
  unsigned backslashes = 0;
  unsigned quotes = 0;
};

BlockMasks masksOf(const char* block) {
  BlockMasks masks;
#if defined(__SSE2__)
  __m128i bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  masks.backslashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  masks.quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
#else
  for (std::size_t k = 0; k < kBlock; ++k) {
    if (block[k] == '\\') masks.backslashes |= 1u << k;
    if (block[k] == '"') masks.quotes |= 1u << k;
  }
#endif
  return masks;
}

// The value of four hex digits, or nothing.
std::optional<std::uint32_t> hexValue(const char* digits) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = digits[k];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// UTF-8 of a code point below 0x10000 that is not a surrogate; returns its length.
std::size_t writeUtf8(std::uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code >> 12);
  out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

} // namespace

std::optional<std::size_t> unescapeStringBody(const char* body, char* out) {
  char* const start = out;
  for (const char* block = body;;) {
    const BlockMasks masks = masksOf(block);
    unsigned events = masks.backslashes | masks.quotes;
    std::size_t run = 0;      // where the bytes not yet written start, in the block
    std::size_t next = kBlock; // where the next block starts
    while (events != 0) {
      const auto at = static_cast<std::size_t>(std::countr_zero(events));
      // The plain bytes before the event: one fixed-size copy, of which the part past them is
      // written over next.
      std::memcpy(out, block + run, kBlock);
      out += at - run;
      if ((masks.backslashes >> at & 1u) == 0) return static_cast<std::size_t>(out - start); // the end
      std::size_t length = 2;
      switch (block[at + 1]) {
        case '"':
        case '\\':
        case '/':
          *out++ = block[at + 1];
          break;
        case 'b':
          *out++ = '\b';
          break;
        case 'f':
          *out++ = '\f';
          break;
        case 'n':
          *out++ = '\n';
          break;
        case 'r':
          *out++ = '\r';
          break;
        case 't':
          *out++ = '\t';
          break;
        case 'u': {
          const std::optional<std::uint32_t> code = hexValue(block + at + 2);
          if (!code || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
          out += writeUtf8(*code, out);
          length = 6;
          break;
        }
        default:
          return std::nullopt;
      }
      run = at + length;
      if (run >= kBlock) {
        next = run; // the escape reached past the block
        break;
      }
      events &= ~((2u << (run - 1)) - 1); // events inside the escape are its bytes
    }
    if (run < kBlock) {
      std::memcpy(out, block + run, kBlock);
      out += kBlock - run;
    }
    block += next;
  }
}

} // namespace vantrel::json
