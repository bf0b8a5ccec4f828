#include "json/unescape.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace vantrel::json {
namespace {

constexpr std::size_t kBlock = 16;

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

enum class BlockEnd { kNext, kClosed, kRefused };

// Writes the bytes of the block at `block` to `out`, its escapes taken one by one from `masks`,
// and moves `block` to where the next block starts (past an escape that reaches beyond it), or to
// the closing quote. The block starts outside any escape.
[[gnu::always_inline]] inline BlockEnd unescapeEvents(const char*& block, char*& out, BlockMasks masks) {
  unsigned events = masks.backslashes | masks.quotes;
  std::size_t run = 0;       // where the bytes not yet written start, in the block
  std::size_t next = kBlock; // where the next block starts
  while (events != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(events));
    // The plain bytes before the event: one fixed-size copy, whose bytes past them are written
    // over next.
    std::memcpy(out, block + run, kBlock);
    out += at - run;
    if ((masks.backslashes >> at & 1u) == 0) {
      block += at;
      return BlockEnd::kClosed;
    }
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
        if (!code || (*code >= 0xD800 && *code <= 0xDFFF)) return BlockEnd::kRefused;
        out += writeUtf8(*code, out);
        length = 6;
        break;
      }
      default:
        return BlockEnd::kRefused;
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
  return BlockEnd::kNext;
}

std::optional<UnescapedText> unescapeOneByOne(const char* body, char* out) {
  char* const start = out;
  for (const char* block = body;;) {
    switch (unescapeEvents(block, out, masksOf(block))) {
      case BlockEnd::kNext:
        break;
      case BlockEnd::kClosed:
        return UnescapedText{static_cast<std::size_t>(out - start), static_cast<std::size_t>(block - body)};
      case BlockEnd::kRefused:
        return std::nullopt;
    }
  }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VANTREL_UNESCAPE_SHUFFLE 1

// Blocks of the shuffling kernel, read at a fixed stride so that the next load never waits for
// this block's escapes.
constexpr std::size_t kWideBlock = 32;
static_assert(kWideBlock <= kUnescapeSlack);

// The bytes of a block that a backslash escapes, when every escape in it is two bytes long (a run
// of backslashes escapes every second byte from its start). `carried`: the block's first byte is
// escaped by the last of the block before; bit kWideBlock of the result tells the same of the next.
constexpr std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t carried) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  backslashes &= ~carried;
  const std::uint64_t follows = backslashes << 1 | carried;
  const std::uint64_t oddStarts = backslashes & ~kEven & ~follows;
  const std::uint64_t evenStarted = oddStarts + backslashes; // runs that start on an even byte
  return (kEven ^ (evenStarted << 1)) & follows;
}

// For each set of bytes of an 8-byte word to drop (a bit per byte), the shuffle that moves the
// others to its front in order, zeros behind them.
constexpr std::array<std::uint64_t, 256> kKeptBytes = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned dropped = 0; dropped < 256; ++dropped) {
    std::uint64_t shuffle = 0;
    unsigned kept = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((dropped >> k & 1u) == 0) shuffle |= std::uint64_t{k} << (8 * kept++);
    }
    for (; kept < 8; ++kept) shuffle |= std::uint64_t{0x80} << (8 * kept);
    table[dropped] = shuffle;
  }
  return table;
}();

[[gnu::target("ssse3,popcnt")]] inline std::uint32_t maskOf(__m128i bytes, char c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// Writes 16 bytes without those marked in `dropped`; returns how many it wrote.
[[gnu::target("ssse3,popcnt")]] inline std::size_t writeKept(__m128i bytes, std::uint32_t dropped,
                                                             char* out) {
  const std::uint32_t low = dropped & 0xFF;
  const std::uint32_t high = dropped >> 8 & 0xFF;
  const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(kKeptBytes[high] + 0x0808080808080808),
                                         static_cast<long long>(kKeptBytes[low]));
  const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
  const auto lowKept = static_cast<std::size_t>(8 - std::popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + lowKept), _mm_srli_si128(packed, 8));
  return lowKept + static_cast<std::size_t>(8 - std::popcount(high));
}

// A block whose escapes are all of \" and \\ (those of a document carried as text), and whose
// string goes on past it, is written with its escaping backslashes taken out by shuffles; at any
// other block the escapes are taken event by event from the escape it is in, and the wide blocks
// go on behind them.
[[gnu::target("ssse3,popcnt")]] std::optional<UnescapedText> unescapeShuffling(const char* body, char* out) {
  char* const start = out;
  std::uint64_t carried = 0;
  for (const char* block = body;;) {
    __m128i first;
    __m128i second;
    std::memcpy(&first, block, sizeof first);
    std::memcpy(&second, block + 16, sizeof second);
    const std::uint64_t backslashes = maskOf(first, '\\') | std::uint64_t{maskOf(second, '\\')} << 16;
    const std::uint64_t quotes = maskOf(first, '"') | std::uint64_t{maskOf(second, '"')} << 16;
    const std::uint64_t escaped = escapedBytes(backslashes, carried);
    constexpr std::uint64_t kInside = (std::uint64_t{1} << kWideBlock) - 1;
    if ((escaped & ~(backslashes | quotes) & kInside) != 0 || (quotes & ~escaped) != 0) {
      block -= carried; // the escape that reaches into this block, whose backslash was dropped
      carried = 0;
      switch (unescapeEvents(block, out, masksOf(block))) {
        case BlockEnd::kNext:
          continue;
        case BlockEnd::kClosed:
          return UnescapedText{static_cast<std::size_t>(out - start), static_cast<std::size_t>(block - body)};
        case BlockEnd::kRefused:
          return std::nullopt;
      }
    }
    const std::uint64_t dropped = backslashes & ~escaped;
    out += writeKept(first, static_cast<std::uint32_t>(dropped), out);
    out += writeKept(second, static_cast<std::uint32_t>(dropped >> 16), out);
    carried = escaped >> kWideBlock;
    block += kWideBlock;
  }
}
#endif

} // namespace

bool anyControlByte(const char* bytes, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Bytes below 0x20 are those that the unsigned minimum with 0x20 changes: the others are marked.
  // Four blocks are taken together, so that a long body costs one test per 64 bytes.
  const __m128i limit = _mm_set1_epi8(0x20);
  const auto noControls = [&](std::size_t at) {
    __m128i block;
    std::memcpy(&block, bytes + at, sizeof block);
    return _mm_cmpeq_epi8(_mm_min_epu8(block, limit), limit);
  };
  for (; i + 4 * kBlock <= length; i += 4 * kBlock) {
    const __m128i marked = _mm_and_si128(_mm_and_si128(noControls(i), noControls(i + kBlock)),
                                         _mm_and_si128(noControls(i + 2 * kBlock), noControls(i + 3 * kBlock)));
    if (_mm_movemask_epi8(marked) != 0xFFFF) return true;
  }
  for (; i + kBlock <= length; i += kBlock) {
    if (_mm_movemask_epi8(noControls(i)) != 0xFFFF) return true;
  }
#endif
  for (; i < length; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x20) return true;
  }
  return false;
}

bool unescapeKernelRuns(UnescapeKernel kernel) {
  switch (kernel) {
    case UnescapeKernel::kOneByOne:
      return true;
    case UnescapeKernel::kShuffle:
#if defined(VANTREL_UNESCAPE_SHUFFLE)
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

std::optional<UnescapedText> unescapeStringBody(const char* body, char* out, UnescapeKernel kernel) {
#if defined(VANTREL_UNESCAPE_SHUFFLE)
  if (kernel == UnescapeKernel::kShuffle) return unescapeShuffling(body, out);
#endif
  (void)kernel;
  return unescapeOneByOne(body, out);
}

std::optional<UnescapedText> unescapeStringBody(const char* body, char* out) {
  static const UnescapeKernel kFastest =
      unescapeKernelRuns(UnescapeKernel::kShuffle) ? UnescapeKernel::kShuffle : UnescapeKernel::kOneByOne;
  return unescapeStringBody(body, out, kFastest);
}

} // namespace vantrel::json
