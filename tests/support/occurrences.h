#pragma once
// Counting a text in a log or a message, for tests that expect something a given number of times.

#include <cstddef>
#include <string_view>

namespace vantrel::testing {

// How often `part` (not empty) occurs in `text`, counting occurrences that do not overlap.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++found;
  return found;
}

} // namespace vantrel::testing
