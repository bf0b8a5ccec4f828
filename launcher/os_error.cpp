/*
 * Builds launcher error messages by lower-casing the first letter of the system's text for an
 * error number and putting the operation and path in front.
 */
#include "os_error.h"

#include <cctype>
#include <system_error>

#include <fmt/format.h>

namespace vantrel::launcher {

std::string osErrorText(int errorNumber) {
  std::string text = std::system_category().message(errorNumber);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error osError(std::string_view op, std::string_view path, int errorNumber) {
  return Error(fmt::format("{} {}: {}", op, path, osErrorText(errorNumber)));
}

} // namespace vantrel::launcher
