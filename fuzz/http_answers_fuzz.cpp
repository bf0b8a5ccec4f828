// Answers of the HTTP services the modules ask: the trace service's trace (a JSON text holding
// the trace document) and the feed-info API's answer.

#include "feedinfo/feed_info_client.h"
#include "fuzz_support.h"
#include "traces/trace_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel::fuzzing::silenceConsole(); // the feed-info checks warn on the console
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzzing::asText(data, size);
  (void)vantrel::apmalert::decodeTrace(text);
  (void)vantrel::feedinfo::decodeFeedInfoAnswer(text);
  return 0;
}
