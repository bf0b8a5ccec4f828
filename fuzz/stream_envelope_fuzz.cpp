// The data module's intake: a stream envelope from "StreamRawAMData"/"RawAMData" with its inner
// document, decoded into a batch of transactions, spans or metric sets, turned into feed rows and
// written as the feed message, as the dispatcher and the feeds do, and the message as the publisher
// sends it.

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "bus_publishing.h"
#include "feed_identity.h"
#include "feed_tasks.h"
#include "fuzz_support.h"
#include "raw_dispatch.h"
#include "stream_envelope.h"
#include "structs/data_store.h"

namespace {

using namespace vantrel::apmfeed;

class QuietIdentity final : public FeedIdentity {
 public:
  std::string deviceId(std::string_view, std::string_view, std::string_view) override { return "device"; }
  std::string monitorChannelDefinitionId() const override { return "monitor"; }
  std::string metricsChannelDefinitionId() const override { return "metrics"; }
};

// What the feed path's reading of an envelope takes, the whole reading must read alike, or refuse
// for the UTF-8 of the text only.
void checkReadingsAgree(const std::string& message) {
  static EnvelopeDataReader reader;
  static std::string inner;
  static vantrel::json::JsonParser whole;
  const std::optional<std::string_view> text = reader.read(message, message.capacity(), inner);
  if (!text) return;
  auto outer = parseEnvelopeObject(whole, message);
  if (!outer) {
    if (simdjson::validate_utf8(text->data(), text->size())) std::abort();
    return;
  }
  const std::optional<simdjson::dom::element> data = envelopeMember(*outer, "Data");
  if (!data || data->type() != simdjson::dom::element_type::STRING || data->get_string().value_unsafe() != *text) {
    std::abort();
  }
}

// The publisher's writing of the message: whole, and split into one message per row.
void writeFeed(const std::optional<FeedData>& feed) {
  if (!feed) return;
  static std::string buffer;
  const auto send = [](std::string_view text) {
    if (!text.ends_with("]}")) std::abort();
  };
  for (const std::size_t limit : {kMaxFeedMessageBytes, std::size_t{1}}) {
    writeFeedMessages(feed->Data, limit, buffer, send);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel::fuzzing::silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RawMessageDecoder decoder; // reused, as the dispatcher reuses its parsers
  static DataStore names(1000, std::chrono::seconds(300));
  static QuietIdentity identity;
  // With the parser's padding behind it, so that both readings of the envelope can be compared.
  static std::string message;
  message.assign(vantrel::fuzzing::asText(data, size));
  message.reserve(message.size() + simdjson::SIMDJSON_PADDING);
  checkReadingsAgree(message);
  auto batch = decoder.decode(message, message.capacity());
  if (!batch) return 0;
  if (const auto* tr = std::get_if<TR>(&*batch)) writeFeed(transactionFeed(tr->Data, names, identity));
  if (const auto* sp = std::get_if<SP>(&*batch)) writeFeed(spanFeed(sp->Data, names, identity));
  if (const auto* mt = std::get_if<MT>(&*batch)) writeFeed(metricsFeed(mt->Data, identity));
  return 0;
}
