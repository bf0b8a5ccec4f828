#include "raw_dispatch.h"

#include <cstring>
#include <optional>

#include "constants.h"
#include "platform/redis_client.h"
#include "stream_envelope.h"
#include "util/ascii.h"
#include "util/memory_trim.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A message as the bus hands it over is parsed where it lies.
static_assert(platform::kPayloadSpareBytes >= simdjson::SIMDJSON_PADDING);

template <typename Item>
RawBatch decodeBatch(element inner, RecyclingQueue<Item>* source, std::size_t messageBytes) {
  Item item = source ? source->takeSpare() : Item();
  // A record of the wrong shape is kept as far as it was read; the error is not reported.
  (void)json::decodeElementReusing(item.Data, inner);
  // Set anew for each message: a spare still carries the size of its last one, and recycle()
  // decides by this number whether to keep the batch.
  item.SourceBytes = messageBytes;
  return RawBatch(std::move(item));
}

} // namespace

Result<element> RawMessageDecoder::innerDocument(std::string_view message, std::size_t readable) {
  // The envelope reader needs the parser's padding behind the message; a message without it is
  // read from a padded copy, which costs far less than unescaping the inner text escape by escape.
  std::string_view padded = message;
  if (readable < message.size() + simdjson::SIMDJSON_PADDING) {
    envelopeText_.resize(message.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(envelopeText_.data(), message.data(), message.size());
    std::memset(envelopeText_.data() + message.size(), 0, simdjson::SIMDJSON_PADDING);
    padded = std::string_view(envelopeText_.data(), message.size());
    readable = envelopeText_.size();
  }
  // The inner text is parsed where it was unescaped. An envelope that this reading does not take,
  // or whose inner text does not parse, is read whole, which gives the same text or the error to
  // log (the outer document's own, when its text is not valid UTF-8).
  if (const std::optional<std::string_view> text = envelope_.read(padded, readable, innerText_)) {
    auto inner = parseEnvelopeObject(inner_, *text, innerText_.size());
    if (inner) return inner;
  }
  auto outer = parseEnvelopeObject(outer_, padded, readable);
  if (!outer) return std::move(outer).error();
  const std::optional<element> data = envelopeMember(*outer, "Data");
  if (!data || data->type() != element_type::STRING) return Error(std::string(texts::kCastError));
  // The inner text lives in the outer parser's buffers; the inner parser copies what it needs.
  return parseEnvelopeObject(inner_, data->get_string().value_unsafe());
}

Result<RawBatch> RawMessageDecoder::decode(std::string_view message, std::size_t readable) {
  auto inner = innerDocument(message, readable);
  if (!inner) return std::move(inner).error();
  const std::optional<element> payload = envelopeMember(*inner, "data");
  if (!payload || payload->type() != element_type::OBJECT) return RawBatch();
  const std::optional<element> type = envelopeMember(*payload, "type");
  if (!type || type->type() != element_type::STRING) return RawBatch();

  const std::string_view typeName = type->get_string().value_unsafe();
  const element root = *inner;
  if (text::equalsIgnoreCase(typeName, "metricset"))
    return decodeBatch(root, sources_.metrics, message.size());
  if (text::equalsIgnoreCase(typeName, "transaction")) {
    return decodeBatch(root, sources_.transactions, message.size());
  }
  if (text::equalsIgnoreCase(typeName, "span")) return decodeBatch(root, sources_.spans, message.size());
  return RawBatch();
}

void processData(GenericQueue& input, MetricsQueue& metrics, TransactionQueue& transactions, SpanQueue& spans,
                 logging::TaskLog& log) {
  log.info(texts::kDispatcherStart);
  const BatchSources sources{&metrics, &transactions, &spans};
  std::optional<RawMessageDecoder> decoder(std::in_place, sources);
  while (auto item = input.pop()) {
    log.info(texts::kDispatcherReceived);
    Result<RawBatch> batch = decoder->decode(item->Data, item->Data.capacity());
    if (item->Data.size() > kRetainedBufferLimit) {
      decoder.emplace(sources);
      giveFreeMemoryBack();
    }
    if (!batch) {
      log.error(batch.error().message());
      continue;
    }
    bool open = true;
    if (auto* mt = std::get_if<MT>(&*batch)) {
      open = metrics.push(std::move(*mt));
    } else if (auto* tr = std::get_if<TR>(&*batch)) {
      open = transactions.push(std::move(*tr));
    } else if (auto* sp = std::get_if<SP>(&*batch)) {
      open = spans.push(std::move(*sp));
    }
    if (!open) return;
  }
}

} // namespace vantrel::apmfeed
