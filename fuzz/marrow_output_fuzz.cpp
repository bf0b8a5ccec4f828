// The AI engine's output on "Marrow_Output", as both modules read it: the data module's decoder
// with its diagnostic text, and the alert module's decoder with its channel records.

#include <string>

#include "fuzz_support.h"
#include "marrow_message.h"
#include "marrow_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vantrel::apmfeed::MarrowOutputDecoder decoder;
  const std::string_view text = vantrel::fuzzing::asText(data, size);
  std::string diagnostics;
  vantrel::apmfeed::appendMarrowOutputText(diagnostics, decoder.decode(text));
  if (auto message = vantrel::apmalert::parseStringToChannelStruct(text)) {
    (void)vantrel::apmalert::channelRecords(*message);
  }
  return 0;
}
