#include "structs/timestamps.h"

#include <chrono>

#include "structs/metricset.h"
#include "structs/span.h"
#include "structs/transaction.h"
#include "util/time_text.h"

namespace vantrel::structs {

std::int64_t timestampOrNow(std::int64_t timestamp) {
  return timestamp != 0 ? timestamp : text::toUnixMicros(std::chrono::system_clock::now());
}

std::int64_t Transaction::GetTimestamp() const {
  return timestampOrNow(timestamp);
}
std::int64_t Span::GetTimestamp() const {
  return timestampOrNow(timestamp);
}
std::int64_t Metricset::GetTimestamp() const {
  return timestampOrNow(timestamp);
}

} // namespace vantrel::structs
