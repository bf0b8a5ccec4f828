/*
 * Gives transactions, spans and metricsets one shared rule for a missing timestamp.
 */
#include <chrono>

#include "structs/metricset.h"
#include "structs/span.h"
#include "structs/transaction.h"
#include "util/time_text.h"

namespace vantrel::structs {
namespace {

// Zero counts as unset, and the fallback is not stored, so two calls on such a record can differ.
std::int64_t orNow(std::int64_t timestamp) {
  return timestamp != 0 ? timestamp : text::toUnixMicros(std::chrono::system_clock::now());
}

} // namespace

std::int64_t Transaction::GetTimestamp() const {
  return orNow(timestamp);
}
std::int64_t Span::GetTimestamp() const {
  return orNow(timestamp);
}
std::int64_t Metricset::GetTimestamp() const {
  return orNow(timestamp);
}

} // namespace vantrel::structs
