/*
 * Trims and case-folds by comparing byte ranges directly, without the locale-dependent C
 * functions.
 */
#include "util/ascii.h"

namespace vantrel::text {
namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string_view trim(std::string_view value) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  // The result is a view into the caller's buffer, which must outlive it. For "  Staging \t" first
  // is 2 and last is 8, giving 7 characters.
  const auto first = value.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(kBlank);
  return value.substr(first, last - first + 1);
}

std::string toLower(std::string_view value) {
  std::string out(value);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string toUpper(std::string_view value) {
  std::string out(value);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Folding never changes the length, so unequal sizes settle it and keep b[i] in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

} // namespace vantrel::text
