#pragma once
// Unescaping of a JSON string's text where escapes stand every few bytes (a document carried as
// a string in another one): the escapes of a block of bytes are taken in turn from one mask
// instead of looking at the block again after each.

#include <cstddef>
#include <optional>

namespace vantrel::json {

// Bytes that unescapeStringBody may read past the closing quote, and write past the end of its
// output.
inline constexpr std::size_t kUnescapeSlack = 32;

// What unescapeStringBody read and wrote.
struct UnescapedText {
  std::size_t length;    // of the text written
  std::size_t bodyBytes; // of the body read: its closing quote is at body + bodyBytes
};

// Writes to `out` the text of the JSON string whose body (the bytes after its opening quote)
// starts at `body`, up to its first unescaped quote. The escapes taken are the
// short ones (\" \\ \/ \b \f \n \r \t) and \u with four hex digits outside the surrogates; for any
// other backslash it gives nothing, and the caller reads the string with the full parser, which
// either decodes it the same way or reports the error. Other bytes are copied as they are: a
// control or invalid UTF-8 in the body is not found here (the parser's first stage checks both;
// anyControlByte the former for a body read without it). An unescaped quote must close the body
// (which the first stage makes sure of), kUnescapeSlack bytes after it must be readable, and `out`
// must have room for the body's length and kUnescapeSlack more.
std::optional<UnescapedText> unescapeStringBody(const char* body, char* out);

// Whether any of `length` bytes is a control (below 0x20), which a JSON string must not hold
// unescaped: the check of the parser's first stage, for a body read without it.
bool anyControlByte(const char* bytes, std::size_t length);

// The ways of taking the escapes, which give the same text: one by one from a block's mask (any
// processor), or, on x86 processors that have SSSE3, a block whose escapes are all \" or \\ at
// once, its backslashes taken out by shuffles. unescapeStringBody above takes the fastest that
// runs here.
enum class UnescapeKernel { kOneByOne, kShuffle };
bool unescapeKernelRuns(UnescapeKernel kernel);
std::optional<UnescapedText> unescapeStringBody(const char* body, char* out, UnescapeKernel kernel);

} // namespace vantrel::json
