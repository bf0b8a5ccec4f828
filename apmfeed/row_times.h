#pragma once
// Time and kind forms shared by the three feeds. APM times are whole microseconds since the
// epoch, durations milliseconds; every text is UTC.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::apmfeed {

// "YYYY-MM-DD": the UTC date of floor(t / 1,000,000) seconds since the epoch.
std::string toDate(std::int64_t micros);
// "YYYY-MM-DDThh:mm:ssZ": the instant floor(t / 1000) ms, printed to the whole second.
std::string toInstant(std::int64_t micros);
// The same instant plus `durationMs` milliseconds (saturating at the ends of the range).
std::string toInstantPlusDuration(std::int64_t micros, std::int64_t durationMs);

// The texts of toDate, toInstant and toInstantPlusDuration written into `date`, `start` and `end`
// (whose storage is kept; `end` may be null). A row's times mostly fall into a second that the
// rows before it had: the texts of the last seconds seen are kept per thread.
void assignRowTimes(std::string& date, std::string& start, std::string* end, std::int64_t micros,
                    std::int64_t durationMs = 0);

// The kind of a dotted type: the part before the first "." (the whole text without one).
std::string_view getTransactionType(std::string_view type);

// A JSON number truncated toward zero to a whole number; NaN gives 0 and values beyond the
// 64-bit range the nearest end of it (a plain conversion would be undefined there).
std::int64_t truncateToInt64(double value);

} // namespace vantrel::apmfeed
