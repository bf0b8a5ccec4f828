#pragma once
// ASCII white space and letter case. Bytes outside ASCII are left as they are, whatever the
// locale.

#include <string>
#include <string_view>

namespace vantrel::text {

// Trims ASCII white space at both ends.
std::string_view trim(std::string_view value);
std::string toLower(std::string_view value);
std::string toUpper(std::string_view value);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace vantrel::text
