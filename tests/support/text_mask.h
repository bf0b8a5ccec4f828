#pragma once
// Shape checks for texts with variable digits (log time stamps, backup names) without std::regex,
// whose GCC 12 headers do not build warning-free under the sanitizers.

#include <cctype>
#include <string_view>

namespace vantrel::testing {

// True when `text` has the shape of `mask`: each '9' in the mask stands for one decimal digit,
// every other character stands for itself.
inline bool matchesMask(std::string_view text, std::string_view mask) {
  if (text.size() != mask.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (mask[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) == 0 : text[i] != mask[i])
      return false;
  }
  return true;
}

// The time stamp that opens a module log line: local "YYYY/MM/DD hh:mm:ss.uuuuuu ".
inline constexpr std::string_view kLogStampMask = "9999/99/99 99:99:99.999999 ";

// The rest of a module log line after its time stamp, or false when the line has no valid stamp.
inline bool splitLogStamp(std::string_view line, std::string_view& rest) {
  if (line.size() < kLogStampMask.size() ||
      !matchesMask(line.substr(0, kLogStampMask.size()), kLogStampMask)) {
    return false;
  }
  rest = line.substr(kLogStampMask.size());
  return true;
}

} // namespace vantrel::testing
