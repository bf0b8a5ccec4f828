// Records the alert module takes from publishers outside the system: failed-transaction error
// records ("FailedTransactionAlert") and heartbeats ("heartbeat").

#include "fuzz_support.h"
#include "heartbeatModule/heartbeat.h"
#include "structs/error_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzzing::asText(data, size);
  (void)vantrel::apmalert::decodeErrorDetail(text);
  (void)vantrel::apmalert::decodeHeartbeat(text);
  return 0;
}
