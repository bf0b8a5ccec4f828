#pragma once
// Values given as text (environment variables, options, configuration members). Each parser takes
// the whole text: no blanks around it and nothing after it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace vantrel::text {

// Decimal integer with an optional sign, 64-bit ("+587", "-3"; not " 5", "5x", "", "+-5").
std::optional<std::int64_t> parseInt64(std::string_view value);
// Decimal number with an optional sign and exponent ("1.5", "+2", "-1e3"), or "inf"/"nan"; a
// number beyond the range of a double does not parse.
std::optional<double> parseDouble(std::string_view value);
// "1", "t", "T", "TRUE", "true", "True" for true; "0", "f", "F", "FALSE", "false", "False" for
// false.
std::optional<bool> parseBool(std::string_view value);

// The error for a value that is not of the kind expected, naming what it was given for:
// invalidValue("integer", "12x", "smtp_port") reads `invalid integer "12x" for smtp_port`.
Error invalidValue(std::string_view kind, std::string_view value, std::string_view givenFor);

} // namespace vantrel::text
