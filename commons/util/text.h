#pragma once
// Text forms of the system's messages: the %v form of numbers, lists and records, %q quoting,
// %.2f, pieces joined by single blanks, and the time forms used in logs, rows and e-mails.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/error.h"

namespace vantrel::text {

// Shortest text that reads back as the same double, in the %v form: exponent form ("1e+06",
// "1.5e-05") when the decimal exponent is < -4 or >= 6, plain decimals otherwise ("123456.5");
// "+Inf", "-Inf", "NaN" for the special values.
std::string formatFloat(double value);
// Shortest round-trip decimal without exponent for ordinary magnitudes, as JSON numbers are
// written: exponent form only below 1e-6 or from 1e21 on ("1e+21", "1e-07").
std::string formatJsonNumber(double value);
// %.2f
std::string fixed2(double value);
// %q: double-quoted with Go-style escapes (\" \\ \n \t \r, \xNN for invalid bytes, \uNNNN for
// other control characters); printable UTF-8 is kept as it is.
std::string quote(std::string_view value);

// Appends the %v text form of one value to `out`.
void appendV(std::string& out, std::string_view value);
void appendV(std::string& out, const char* value);
void appendV(std::string& out, bool value);
void appendV(std::string& out, double value);
void appendV(std::string& out, const Error& value);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void appendV(std::string& out, T value) {
  out += std::to_string(value);
}
inline void appendV(std::string& out, char value) {
  out += std::to_string(static_cast<int>(value));
}
inline void appendV(std::string& out, float value) {
  appendV(out, static_cast<double>(value));
}
inline void appendV(std::string& out, const std::string& value) {
  out += value;
}

template <typename K, typename V, typename C, typename A>
void appendV(std::string& out, const std::map<K, V, C, A>& map);
template <typename T>
void appendV(std::string& out, const std::optional<T>& value);

// Lists print as "[a b c]".
template <std::ranges::input_range R>
requires(!std::is_convertible_v<const R&, std::string_view>) void appendV(std::string& out, const R& list) {
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ' ';
    first = false;
    appendV(out, item);
  }
  out += ']';
}

// Maps print as "map[k1:v1 k2:v2]" in key order.
template <typename K, typename V, typename C, typename A>
void appendV(std::string& out, const std::map<K, V, C, A>& map) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ' ';
    first = false;
    appendV(out, key);
    out += ':';
    appendV(out, value);
  }
  out += ']';
}

template <typename T>
void appendV(std::string& out, const std::optional<T>& value) {
  if (value) {
    appendV(out, *value);
  } else {
    out += "<nil>";
  }
}

// Records print as "{field1 field2 ...}": a record type provides
//   void appendV(std::string& out, const Record& r)
// in its own namespace (found by argument-dependent lookup), usually via appendRecordV below.
template <typename... Fields>
void appendRecordV(std::string& out, const Fields&... fields) {
  out += '{';
  bool first = true;
  ((out += (first ? "" : " "), first = false, appendV(out, fields)), ...);
  out += '}';
}

template <typename T>
std::string toV(const T& value) {
  std::string out;
  appendV(out, value);
  return out;
}

// The pieces in their %v form joined by single blanks (the form of every multi-part log line).
template <typename... Pieces>
std::string joinPieces(const Pieces&... pieces) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : " "), first = false, appendV(out, pieces)), ...);
  return out;
}

// Time forms.
using Clock = std::chrono::system_clock;
// "2006-01-02 15:04:05.999999999 -0700 MST" in the local zone (fraction trimmed of trailing
// zeros, left out when zero).
std::string localTimeString(Clock::time_point time);
// "2006-01-02 15:04:05.999999999 +0000 UTC".
std::string utcTimeString(Clock::time_point time);
// RFC 3339 in UTC with the given number of fractional digits (0 = none): "2023-11-14T22:13:20Z".
std::string rfc3339Utc(Clock::time_point time, int fractionDigits = 0);
// Microseconds since the epoch.
std::int64_t toUnixMicros(Clock::time_point time);
Clock::time_point fromUnixMicros(std::int64_t micros);

// Decimal integer with an optional sign, the whole text ("+587", "-3"; not " 5", "5x", "").
std::optional<std::int64_t> parseInt64(std::string_view value);
// Decimal floating-point number with an optional sign and exponent, or "inf"/"nan"; the whole text.
std::optional<double> parseDouble(std::string_view value);

// Trims ASCII white space at both ends.
std::string_view trim(std::string_view value);
std::string toLower(std::string_view value);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace vantrel::text
