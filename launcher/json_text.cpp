#include "json_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace vantrel::launcher::json_text {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A small validating scanner: finds where one JSON value ends.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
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
    if (depth > 10000) return fail("nesting too deep");
    skipSpace();
    if (atEnd()) return Error("unexpected end of JSON input");
    char c = text_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (std::string_view literal : {"true", "false", "null"}) {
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
  scanner.skipSpace();
  if (!scanner.atEnd())
    return Error(fmt::format("invalid character after top-level value at offset {}", scanner.pos()));
  return success();
}

void appendEscapedByte(std::string& out, unsigned char c) {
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
      out += fmt::format("\\u{:04x}", c);
  }
}

// Length of the valid UTF-8 sequence at `s`, or 0 when it is not valid.
std::size_t utf8Length(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Appends the text of a string literal (already valid JSON) with <, >, &, U+2028, U+2029 escaped.
void appendLiteralWithHtmlEscapes(std::string& out, std::string_view literal) {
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
      i += 2;
    } else {
      out += c;
    }
  }
}

void appendGeneric(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // std::map keeps the keys in ascending byte order already.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += quoteString(key);
        out += ':';
        appendGeneric(out, member);
      }
      out += '}';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        appendGeneric(out, element);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::string:
      out += quoteString(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out += formatDouble(value.get<double>());
      break;
    default:
      out += "null";
      break;
  }
}

void numbersToDouble(nlohmann::json& value) {
  if (value.is_structured()) {
    for (auto& element : value) numbersToDouble(element);
  } else if (value.is_number_integer()) {
    value = static_cast<double>(value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                                           : static_cast<double>(value.get<std::int64_t>()));
  }
}

} // namespace

Result<RawObject> splitRawObject(std::string_view text) {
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
    members[key] = std::string(text.substr(valueStart, scanner.pos() - valueStart));
    if (scanner.consume(',')) continue;
    scanner.consume('}');
    return members;
  }
}

Result<std::string> compactJson(std::string_view text) {
  if (auto r = wholeValue(text); !r) return r.error();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '"') {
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
  std::string out = "{";
  bool first = true;
  for (const auto& [key, raw] : members) {
    auto compact = compactJson(raw);
    if (!compact) return compact.error();
    if (!first) out += ',';
    first = false;
    out += quoteString(key);
    out += ':';
    out += *compact;
  }
  out += '}';
  return out;
}

Result<nlohmann::json> decodeGeneric(std::string_view text) {
  if (auto r = wholeValue(text); !r) return r.error();
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return Error("invalid UTF-8 in JSON text");
  numbersToDouble(value);
  return value;
}

std::string encodeGeneric(const nlohmann::json& value) {
  std::string out;
  appendGeneric(out, value);
  return out;
}

std::string quoteString(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') {
        appendEscapedByte(out, c);
      } else if (c == '<' || c == '>' || c == '&') {
        out += fmt::format("\\u00{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t length = utf8Length(value.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view sequence = value.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string formatDouble(double value) {
  char buffer[64];
  double magnitude = std::fabs(value);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  if (exponent) {
    // "1e-07" -> "1e-7", as JSON writers commonly print it.
    auto n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  }
  return out;
}

std::string indentJson(std::string_view compact, std::string_view indent) {
  std::string out;
  int depth = 0;
  bool pendingOpen = false; // an opening bracket whose line break waits for a first element
  auto newline = [&] {
    out += '\n';
    for (int i = 0; i < depth; ++i) out += indent;
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (c == '"') {
      if (pendingOpen) {
        pendingOpen = false;
        newline();
      }
      Scanner literal(compact.substr(i));
      (void)literal.string();
      out += compact.substr(i, literal.pos());
      i += literal.pos() - 1;
      continue;
    }
    if (pendingOpen && c != '}' && c != ']') {
      pendingOpen = false;
      newline();
    }
    switch (c) {
      case '{':
      case '[':
        out += c;
        ++depth;
        pendingOpen = true;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        --depth;
        if (pendingOpen) {
          pendingOpen = false;
        } else {
          newline();
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

} // namespace vantrel::launcher::json_text
