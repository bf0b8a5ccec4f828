/*
 * Turns option text into numbers and flags and reports failures with the rejected text quoted. The
 * three parsers accept the whole string or fail, without trimming spaces, and all quote through
 * goQuote, so a line break in the input cannot split a log line. A well-formed number that is too
 * large gets a different reason from a malformed one.
 */
#include "parse_text.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace vantrel::launcher {

Result<std::int64_t> parseInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Quotes the original text, sign included, not the shortened digits.
  auto fail = [&](std::string_view why) {
    return Error(fmt::format("strconv.Atoi: parsing {}: {}", goQuote(text), why));
  };
  if (digits.empty()) return fail("invalid syntax");
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. The loop goes on
    // after an overflow so that a later bad character is still reported as invalid syntax.
    if (magnitude > (UINT64_MAX - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  if (overflow || magnitude > limit) return fail("value out of range");
  // That one magnitude has no positive int64 counterpart to negate, so INT64_MIN is returned
  // directly.
  if (negative)
    return magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

Result<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return Error(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", goQuote(text)));
}

Result<double> parseDouble(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return Error(fmt::format("strconv.ParseFloat: parsing {}: {}", goQuote(text), why));
  };
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return fail("invalid syntax");
  double value = 0;
  // from_chars ignores the locale and stops at the first character it cannot use; the end check
  // below is what rejects "1.5x".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return fail("value out of range");
  if (ec != std::errc() || end != text.data() + text.size()) return fail("invalid syntax");
  return value;
}

std::string goQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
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
      default:
        // The cast keeps bytes from 0x80 up out of this range, so UTF-8 text passes through
        // unchanged; byte 0x01 becomes \x01.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string osErrorText(int errorNumber) {
  std::string text = std::system_category().message(errorNumber);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error osError(std::string_view op, std::string_view path, int errorNumber) {
  return Error(fmt::format("{} {}: {}", op, path, osErrorText(errorNumber)));
}

} // namespace vantrel::launcher
