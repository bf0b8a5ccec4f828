/*
 * Splits, compacts and re-encodes JSON while keeping the source spelling of values, and can also
 * decode a text into a generic tree. Scanner walks the bytes and reports where a value ends,
 * without building anything. The public functions first pass their text, or each member's text,
 * through wholeValue, and the later passes rely on that check and ignore some results.
 * splitRawObject yields members as raw slices; after a caller replaces some of them,
 * encodeRawObject compacts each one and joins them again.
 */
#include "json_text.h"

#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "json/space.h"
#include "json/writer.h"

namespace vantrel::launcher::json_text {
namespace {

// A small validating scanner: finds where one JSON value ends.
class Scanner {
 public:
  // Holds a view, not a copy, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  void skipSpace() {
    while (pos_ < text_.size() && json::isJsonSpace(text_[pos_])) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  bool consume(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  Result<void> value(int depth = 0) {
    // Bounds the recursion and with it the stack. The outermost value has depth 0, so one enclosed
    // by 10000 containers passes and one enclosed by 10001 is refused.
    if (depth > 10000) return fail("nesting too deep");
    skipSpace();
    if (atEnd()) return Error("unexpected end of JSON input");
    char c = text_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (std::string_view literal : {"true", "false", "null"}) {
      // Matches a prefix only: in "truex" the scan stops before the x, and the caller then rejects
      // what follows.
      if (text_.substr(pos_, literal.size()) == literal) {
        pos_ += literal.size();
        return success();
      }
    }
    return fail("invalid character");
  }
  Result<void> string() {
    if (atEnd() || text_[pos_] != '"') return fail("expected string");
    ++pos_;
    while (pos_ < text_.size()) {
      // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail the
      // control-character test below.
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return success();
      }
      if (c < 0x20) return fail("invalid character in string literal");
      if (c == '\\') {
        ++pos_;
        if (atEnd()) break;
        char e = text_[pos_];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (pos_ + i >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_ + i]))) {
              return fail("invalid escape in string literal");
            }
          }
          // Moves from the u to the last hex digit; the shared increment below then steps past it.
          // Surrogate pairing is not checked.
          pos_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return fail("invalid escape in string literal");
        }
      }
      ++pos_;
    }
    return Error("unexpected end of JSON input");
  }

 private:
  Result<void> fail(std::string_view what) const { return Error(fmt::format("{} at offset {}", what, pos_)); }
  Result<void> object(int depth) {
    ++pos_;
    if (consume('}')) return success();
    while (true) {
      skipSpace();
      // After a comma a key is mandatory, so {"a":1,} fails here with "expected string".
      if (auto r = string(); !r) return r;
      if (!consume(':')) return fail("expected ':' after object key");
      if (auto r = value(depth + 1); !r) return r;
      if (consume(',')) continue;
      if (consume('}')) return success();
      return atEnd() ? Result<void>(Error("unexpected end of JSON input")) : fail("expected ',' or '}'");
    }
  }
  Result<void> array(int depth) {
    ++pos_;
    if (consume(']')) return success();
    while (true) {
      if (auto r = value(depth + 1); !r) return r;
      if (consume(',')) continue;
      if (consume(']')) return success();
      return atEnd() ? Result<void>(Error("unexpected end of JSON input")) : fail("expected ',' or ']'");
    }
  }
  Result<void> number() {
    std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (atEnd()) return Error("unexpected end of JSON input");
    // A leading zero ends the integer part. For 01 the scan stops before the 1, and the caller
    // reports the leftover digit.
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("invalid number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("invalid number");
    }
    return pos_ > start ? success() : fail("invalid number");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

Result<void> wholeValue(std::string_view text) {
  Scanner scanner(text);
  if (auto r = scanner.value(); !r) return r;
  // Trailing space is allowed, further content is not: "1 2" fails at offset 2.
  scanner.skipSpace();
  if (!scanner.atEnd())
    return Error(fmt::format("invalid character after top-level value at offset {}", scanner.pos()));
  return success();
}

// Appends a string literal as written, escapes included, with <, >, &, U+2028 and U+2029 escaped
// as the writer escapes them. Decoding the literal and writing it anew would lose the escapes the
// file's author chose ("\u00e9", "\/"), which untouched members keep.
void appendLiteralWithHtmlEscapes(std::string& out, std::string_view literal) {
  // Going byte by byte works because ASCII bytes never occur inside a multi-byte UTF-8 sequence.
  for (std::size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < literal.size() && literal[i + 1] == '\x80' &&
               (literal[i + 2] == '\xA8' || literal[i + 2] == '\xA9')) {
      out += literal[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // U+2028 is the three bytes E2 80 A8; two are skipped here and the loop's increment takes
      // the third.
      i += 2;
    } else {
      out += c;
    }
  }
}

// Turns integers at all levels into doubles, so numbers have one type in the tree. Beyond 2^53
// this rounds: 9007199254740993 becomes 9007199254740992.
void numbersToDouble(nlohmann::json& value) {
  if (value.is_structured()) {
    for (auto& element : value) numbersToDouble(element);
  } else if (value.is_number_integer()) {
    // Unsigned values are read as such, since 18446744073709551615 taken as int64 would come out
    // as -1.
    value = static_cast<double>(value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                           : static_cast<double>(value.get<std::int64_t>()));
  }
}

} // namespace

Result<RawObject> splitRawObject(std::string_view text) {
  // Checks the whole text up front, so the walk below can ignore what consume returns for the
  // colon and the closing brace.
  if (auto r = wholeValue(text); !r) return r.error();
  Scanner scanner(text);
  if (!scanner.consume('{')) return Error("the document is not a JSON object");
  RawObject members;
  if (scanner.consume('}')) return members;
  while (true) {
    scanner.skipSpace();
    std::size_t keyStart = scanner.pos();
    if (auto r = scanner.string(); !r) return r.error();
    std::string key =
        nlohmann::json::parse(text.substr(keyStart, scanner.pos() - keyStart)).get<std::string>();
    scanner.consume(':');
    scanner.skipSpace();
    std::size_t valueStart = scanner.pos();
    if (auto r = scanner.value(); !r) return r.error();
    // The slice has no outer space but keeps inner space: {"a": [1, 2] } stores "[1, 2]" under a.
    // For a repeated key the last value wins.
    members[key] = std::string(text.substr(valueStart, scanner.pos() - valueStart));
    if (scanner.consume(',')) continue;
    scanner.consume('}');
    return members;
  }
}

Result<std::string> compactJson(std::string_view text) {
  if (auto r = wholeValue(text); !r) return r.error();
  std::string out;
  // Only a first estimate: the result can outgrow the input, as one < becomes six characters.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (json::isJsonSpace(c)) {
      ++i;
    } else if (c == '"') {
      // Takes the literal as a unit, so spaces inside strings survive: { "a" : "x y" } becomes
      // {"a":"x y"}. It cannot fail, as wholeValue accepted the text.
      Scanner literal(text.substr(i));
      (void)literal.string();
      appendLiteralWithHtmlEscapes(out, text.substr(i, literal.pos()));
      i += literal.pos();
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Result<std::string> encodeRawObject(const RawObject& members) {
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  for (const auto& [key, raw] : members) {
    // Each member must hold exactly one valid value; the first that does not fails the call, and
    // the partial output is dropped.
    auto compact = compactJson(raw);
    if (!compact) return compact.error();
    writer.key(key);
    writer.raw(*compact);
  }
  writer.endObject();
  return out;
}

Result<nlohmann::json> decodeGeneric(std::string_view text) {
  if (auto r = wholeValue(text); !r) return r.error();
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, parse reports failure as a discarded value. The scanner lets bytes from
  // 0x80 up through unchecked, so malformed UTF-8 is first caught here.
  if (value.is_discarded()) return Error("invalid UTF-8 in JSON text");
  numbersToDouble(value);
  return value;
}

} // namespace vantrel::launcher::json_text
