// Values the alert module reads from keys written outside the system (a channel's thresholds,
// "metadata", "historicalWorstEndpoints") and the release request the data module reads on
// "ReleaseData": each decoder gets the same bytes.

#include "fuzz_support.h"
#include "json/decode.h"
#include "reasoning/worst_history.h"
#include "structs/metadata.h"
#include "structs/release_data.h"
#include "thresholds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzzing::asText(data, size);
  (void)vantrel::apmalert::decodeThresholds(text);
  vantrel::structs::Metadata metadata;
  (void)vantrel::json::decodeJson(metadata, text);
  if (auto history = vantrel::apmalert::decodeTransactionHistory(text)) {
    (void)vantrel::apmalert::GetTopNTransactionIdsAndTransaction(*history, "channel", 5);
  }
  if (auto history = vantrel::apmalert::decodeSpanHistory(text)) {
    (void)vantrel::apmalert::GetTopNSpanIdsAndSpan(*history, "channel", 5);
  }
  vantrel::apmfeed::ReleaseData release;
  (void)vantrel::json::decodeJson(release, text);
  return 0;
}
