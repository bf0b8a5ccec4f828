#pragma once
// The time of an APM record: its "timestamp" (microseconds since the epoch) when it is set, else
// the current time.

#include <cstdint>

namespace vantrel::structs {

std::int64_t timestampOrNow(std::int64_t timestamp);

} // namespace vantrel::structs
