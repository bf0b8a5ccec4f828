#pragma once
// Operating-system error texts in the "<op> <path>: <reason>" form of the launcher's log lines.

#include <string>
#include <string_view>

#include "util/error.h"

namespace vantrel::launcher {

// The system's description of `errorNumber`, starting in lower case ("no such file or directory").
std::string osErrorText(int errorNumber);
// "<op> <path>: <reason>"
Error osError(std::string_view op, std::string_view path, int errorNumber);

} // namespace vantrel::launcher
