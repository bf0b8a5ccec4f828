#include "feed_records.h"

#include "structs/timestamps.h"

namespace vantrel::apmfeed::feedrecords {

std::int64_t Transaction::GetTimestamp() const {
  return structs::timestampOrNow(timestamp);
}
std::int64_t Span::GetTimestamp() const {
  return structs::timestampOrNow(timestamp);
}
std::int64_t Metricset::GetTimestamp() const {
  return structs::timestampOrNow(timestamp);
}

} // namespace vantrel::apmfeed::feedrecords
