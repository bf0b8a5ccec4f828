/*
 * Turns doubles, strings, errors and time points into message text, and parses, trims and compares
 * short texts. Numbers go through two steps: shortestDigits gets the shortest round-trip digits
 * and decimal exponent from std::to_chars, then formatFinite lays them out plainly or with an
 * exponent, as its caller decides. Callers must deal with NaN and the infinities first, since
 * those have no digits to split. Quoting walks its input one decoded UTF-8 sequence at a time. The
 * local and UTC time forms share one helper, and the local one depends on the time zone of the
 * process.
 */
#include "util/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vantrel::text {
namespace {

// Shortest round-trip digits of |value| and its decimal exponent: value = 0.d1d2... * 10^(exp+1),
// i.e. d1.d2... * 10^exp.
struct Digits {
  std::string digits;
  int exponent = 0;
};

// Splits the scientific text at its 'e': 123456.5 is written as 1.234565e+05, which gives digits
// "1234565" and exponent 5. The sign is dropped here and put back by formatFinite. The value must
// be finite, because "inf" and "nan" have no exponent part to find.
Digits shortestDigits(double value) {
  // The longest result has 17 digits, a point and a three-digit exponent with its sign, so it fits
  // with room to spare.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  Digits out;
  const auto e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  // std::from_chars does not accept a leading plus, so it is stepped over; a minus is left in and
  // makes the exponent negative.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), out.exponent);
  return out;
}

std::string plainForm(const Digits& d) {
  std::string out;
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out = "0.";
    // The point lies before all digits: "123" with exponent -3 needs two zeros and gives 0.00123.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= n) {
    out = d.digits;
    // No digit falls behind the point, so zeros fill up the integer: "1" with exponent 20 gets
    // twenty of them.
    out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
  } else {
    // The point falls among the digits: "1234565" with exponent 5 is cut after six digits and
    // gives 123456.5.
    out = d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
  }
  return out;
}

// d1.d2...e±XX with at least two exponent digits (minExponentDigits = 2), as %v prints.
std::string exponentForm(const Digits& d, int minExponentDigits) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  const std::string exp = std::to_string(std::abs(d.exponent));
  // One zero is enough because callers ask for 1 or 2 digits: exponent -5 gives e-5 with 1 and
  // e-05 with 2.
  if (static_cast<int>(exp.size()) < minExponentDigits) out += '0';
  out += exp;
  return out;
}

std::string formatFinite(double value, bool useExponent, int minExponentDigits, const Digits& d) {
  // The digits come from the absolute value, so the sign has to be read from the value itself.
  std::string out = std::signbit(value) ? "-" : "";
  out += useExponent ? exponentForm(d, minExponentDigits) : plainForm(d);
  return out;
}

void appendHex(std::string& out, unsigned value, int width) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Goes from the highest hex digit down and writes exactly `width` digits, keeping leading zeros:
  // 1 with width 2 gives 01.
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes are not valid UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  std::size_t len = 0;
  // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // which is below 0x80, and is refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
  // within bounds.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xE9.
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

std::string timeString(Clock::time_point time, bool utc) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
  long fraction = static_cast<long>(nanos % 1'000'000'000);
  // Division truncates towards zero, so times before 1970 leave a negative rest. Borrowing a
  // second makes it count forward: -1.5 s splits into -1 and -0.5, then becomes -2 and +0.5.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  std::tm tm{};
  if (utc) {
    gmtime_r(&seconds, &tm);
  } else {
    localtime_r(&seconds, &tm);
  }
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (fraction != 0) {
    std::string digits = fmt::format("{:09}", fraction);
    // The fraction is not zero here, so some digit stays: 123400000 is trimmed to 1234.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  // tm_gmtoff is in seconds east of UTC: 19800 gives 5 hours and 1800 / 60 = 30 minutes, printed
  // as +0530.
  const long offset = utc ? 0 : tm.tm_gmtoff;
  const long absOffset = std::labs(offset);
  out += fmt::format(" {}{:02}{:02} {}", offset < 0 ? '-' : '+', absOffset / 3600, (absOffset % 3600) / 60,
                     utc ? "UTC" : (tm.tm_zone != nullptr ? tm.tm_zone : ""));
  return out;
}

} // namespace

// Special values and both zeros return early; the rest is laid out by decimal exponent. 123456 has
// exponent 5 and stays plain, while 1234567 has exponent 6 and gives 1.234567e+06.
std::string formatFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const Digits d = shortestDigits(value);
  // Shortest %g form: exponent notation when the decimal exponent is < -4 or >= 6.
  return formatFinite(value, d.exponent < -4 || d.exponent >= 6, 2, d);
}

std::string formatJsonNumber(double value) {
  // JSON has no NaN or infinity, so these become null. Negative zero loses its sign in the next
  // step, unlike in formatFloat.
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  const Digits d = shortestDigits(value);
  // The exponent is not padded here, so 1e-7 is written as 1e-7, where formatFloat gives 1e-07.
  return formatFinite(value, magnitude < 1e-6 || magnitude >= 1e21, 1, d);
}

std::string fixed2(double value) {
  return fmt::format("{:.2f}", value);
}

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    char32_t rune = 0;
    const std::size_t len = decodeUtf8(value, i, rune);
    // Only the one bad byte is escaped and decoding resumes at the next, so valid text after it
    // survives. A cut-off E2 82 comes out as \xe2\x82.
    if (len == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(value[i]), 2);
      ++i;
      continue;
    }
    switch (rune) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        // The control characters with a short escape were taken by the cases above; the others get
        // two hex digits.
        if (rune < 0x20 || rune == 0x7F) {
          out += "\\x";
          appendHex(out, static_cast<unsigned>(rune), 2);
        } else if ((rune >= 0x80 && rune < 0xA0) || rune == 0xAD || rune == 0x2028 || rune == 0x2029 ||
                   rune == 0xFEFF) {
          // C1 controls, the soft hyphen, the line and paragraph separators and the byte order
          // mark would be invisible or break the line. They all fit in four hex digits.
          out += "\\u";
          appendHex(out, static_cast<unsigned>(rune), 4);
        } else {
          // Copies the original bytes, so the character need not be encoded again.
          out.append(value.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

void appendV(std::string& out, std::string_view value) {
  out.append(value);
}
// Without this overload a string literal would convert to bool rather than to std::string_view,
// and print as "true". A null pointer appends nothing.
void appendV(std::string& out, const char* value) {
  out.append(value != nullptr ? value : "");
}
void appendV(std::string& out, bool value) {
  out += value ? "true" : "false";
}
void appendV(std::string& out, double value) {
  out += formatFloat(value);
}
void appendV(std::string& out, const Error& value) {
  out += value.message();
}

std::string localTimeString(Clock::time_point time) {
  return timeString(time, false);
}
std::string utcTimeString(Clock::time_point time) {
  return timeString(time, true);
}

std::string rfc3339Utc(Clock::time_point time, int fractionDigits) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(nanos / 1'000'000'000);
  long fraction = static_cast<long>(nanos % 1'000'000'000);
  // Same borrow as in timeString, so the fraction counts forward before 1970 too.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (fractionDigits > 0) {
    out += '.';
    // Cuts the nine digits without rounding, so .1239 with three digits gives .123. More than nine
    // digits asked for still gives nine.
    out += fmt::format("{:09}", fraction).substr(0, static_cast<std::size_t>(std::min(fractionDigits, 9)));
  }
  out += 'Z';
  return out;
}

std::int64_t toUnixMicros(Clock::time_point time) {
  // The cast truncates towards zero, so any part below a microsecond is dropped.
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

Clock::time_point fromUnixMicros(std::int64_t micros) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros)));
}

std::optional<std::int64_t> parseInt64(std::string_view value) {
  // std::from_chars takes a minus but no plus, so one plus is removed first; a second one is
  // refused below.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.front() == '+') return std::nullopt;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  // Fails on a number out of range as well as on text left over, so "5x" does not pass as 5.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

std::optional<double> parseDouble(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.front() == '+') return std::nullopt;
  double out = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

// The result is a view into the caller's text and must not outlive it. Text that is all blanks
// gives an empty view.
std::string_view trim(std::string_view value) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = value.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(kBlank);
  return value.substr(first, last - first + 1);
}

std::string toLower(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    // Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
    // stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal sizes also make b[i] valid for each i in the loop. Case is folded for ASCII letters
  // only.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

} // namespace vantrel::text
