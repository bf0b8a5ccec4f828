#pragma once
// Time texts of trace tables, reasoning texts and e-mails.

#include <cstdint>
#include <string>

namespace vantrel::apmalert {

// "YYYY-MM-DD hh:mm:ss" in UTC of a time in microseconds since the Unix epoch.
std::string utcDateTimeFromMicros(std::int64_t micros);

// A time value of unknown unit written as "YYYY-MM-DD hh:mm:ss UTC". The unit is guessed from the
// size: above 10^15 microseconds, above 10^12 milliseconds, above 10^9 seconds, else nanoseconds.
// A value <= 0 or above 10^18 gives the empty text.
std::string ConvertUnixToUTC(std::int64_t value);

} // namespace vantrel::apmalert
