#pragma once
// Number and flag parsing with the error texts the launcher's log lines carry, and operating-system
// error texts in the "<op> <path>: <reason>" form.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vantrel::launcher {

// Decimal integer with an optional sign and nothing else; failures read
// `strconv.Atoi: parsing "<text>": invalid syntax` or `...: value out of range`.
Result<std::int64_t> parseInt(std::string_view text);
// "1", "t", "T", "TRUE", "true", "True" and the same with "0"/"f"/"false".
Result<bool> parseBool(std::string_view text);
Result<double> parseDouble(std::string_view text);

// Double-quoted with backslash escapes for quotes, backslashes and control characters.
std::string goQuote(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// The system's description of `errorNumber`, starting in lower case ("no such file or directory").
std::string osErrorText(int errorNumber);
// "<op> <path>: <reason>"
Error osError(std::string_view op, std::string_view path, int errorNumber);

} // namespace vantrel::launcher
