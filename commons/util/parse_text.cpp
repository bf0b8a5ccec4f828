/*
 * Converts complete texts to numbers and booleans, reporting failure as nullopt rather than by
 * throwing. Both number parsers share one template, which strips a leading plus and then lets
 * std::from_chars do the conversion. Booleans are matched against fixed spellings, and
 * invalidValue() words the error for a caller whose text did not parse.
 */
#include "util/parse_text.h"

#include <charconv>

#include "util/quote.h"

namespace vantrel::text {
namespace {

// A number's text without a leading '+', which the standard conversions do not accept; nullopt
// when nothing or another sign follows it.
std::optional<std::string_view> withoutPlus(std::string_view value) {
  if (!value.empty() && value.front() == '+') {
    value.remove_prefix(1);
    // Needs its own check: once the plus is gone, "-5" would convert without complaint. A second
    // plus is caught below.
    if (!value.empty() && value.front() == '-') return std::nullopt; // "+-5"
  }
  if (value.empty() || value.front() == '+') return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> parseNumber(std::string_view value) {
  const auto text = withoutPlus(value);
  if (!text) return std::nullopt;
  T out{};
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  // Two separate failures: ec reports no number or one out of range, as with "1e999", while an
  // early end means trailing characters, as with "5x".
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

} // namespace

std::optional<std::int64_t> parseInt64(std::string_view value) {
  return parseNumber<std::int64_t>(value);
}

std::optional<double> parseDouble(std::string_view value) {
  return parseNumber<double>(value);
}

// The match is exact and case-sensitive, so "tRUE" and " true" give nullopt rather than false.
std::optional<bool> parseBool(std::string_view value) {
  for (const std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (value == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

Error invalidValue(std::string_view kind, std::string_view value, std::string_view givenFor) {
  std::string message = "invalid ";
  message += kind;
  message += ' ';
  // Quoting escapes control characters, so a value containing a newline still yields a one-line
  // message.
  message += quote(value);
  message += " for ";
  message += givenFor;
  return Error(std::move(message));
}

} // namespace vantrel::text
