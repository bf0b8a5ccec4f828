#include "util/number_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vantrel::text {
namespace {

// The shortest round-trip digits of |value| and its decimal exponent: |value| = d1.d2d3... x
// 10^exponent.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits shortestDigits(double value) {
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  Digits out;
  const auto e = sci.find('e');
  for (const char c : sci.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), out.exponent);
  return out;
}

// The digits as plain decimals, padded with zeros on either side as the exponent asks.
void appendPlain(std::string& out, const Digits& d) {
  const int count = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1; // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
}

// d1.d2...e±X, the exponent written with at least `minExponentDigits` digits.
void appendExponent(std::string& out, const Digits& d, int minExponentDigits) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  const std::string exponent = std::to_string(std::abs(d.exponent));
  if (static_cast<int>(exponent.size()) < minExponentDigits) out += '0';
  out += exponent;
}

enum class Layout {
  kValue, // %v: exponent form when the digits' exponent is < -4 or >= 6, two exponent digits
  kJson,  // exponent form when the magnitude is < 1e-6 or >= 1e21, one exponent digit
  kPlain, // never exponent form
};

bool usesExponent(Layout layout, double magnitude, const Digits& d) {
  switch (layout) {
    case Layout::kValue:
      return d.exponent < -4 || d.exponent >= 6;
    case Layout::kJson:
      return magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    case Layout::kPlain:
      break;
  }
  return false;
}

std::string formatFinite(double value, Layout layout) {
  const Digits d = shortestDigits(value);
  std::string out = std::signbit(value) ? "-" : "";
  if (usesExponent(layout, std::fabs(value), d)) {
    appendExponent(out, d, layout == Layout::kValue ? 2 : 1);
  } else {
    appendPlain(out, d);
  }
  return out;
}

std::string specialValue(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

} // namespace

std::string formatFloat(double value) {
  return std::isfinite(value) ? formatFinite(value, Layout::kValue) : specialValue(value);
}

std::string formatJsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // A whole number below 2^53 is written as its integer: every integer there is a double of its
  // own, so no shorter digits read back as the same value. Rows hold many (zeros above all), and
  // this spares them the search for the shortest digits.
  constexpr double kExactIntegers = 9007199254740992.0; // 2^53
  if (std::fabs(value) < kExactIntegers && value == std::trunc(value)) {
    return std::to_string(static_cast<std::int64_t>(value)); // -0 too is "0"
  }
  return formatFinite(value == 0 ? 0.0 : value, Layout::kJson); // no "-0"
}

std::string formatNormalNumber(double value) {
  return std::isfinite(value) ? formatFinite(value, Layout::kPlain) : specialValue(value);
}

std::string fixed2(double value) {
  return fmt::format("{:.2f}", value);
}

} // namespace vantrel::text
