#include "raw_dispatch.h"

#include <optional>

#include "constants.h"
#include "stream_envelope.h"
#include "util/ascii.h"
#include "util/memory_trim.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

template <typename Item>
RawBatch decodeBatch(element inner, RecyclingQueue<Item>* source, std::size_t messageBytes) {
  Item item = source ? source->takeSpare() : Item();
  // A record of the wrong shape is kept as far as it was read; the error is not reported.
  (void)json::decodeElementReusing(item.Data, inner);
  item.SourceBytes = messageBytes;
  return RawBatch(std::move(item));
}

} // namespace

Result<RawBatch> RawMessageDecoder::decode(std::string_view message) {
  auto outer = parseEnvelopeObject(outer_, message);
  if (!outer) return std::move(outer).error();
  const std::optional<element> data = envelopeMember(*outer, "Data");
  if (!data || data->type() != element_type::STRING) return Error(std::string(texts::kCastError));

  // The inner text lives in the outer parser's buffers; the inner parser copies what it needs.
  auto inner = parseEnvelopeObject(inner_, data->get_string().value_unsafe());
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
    Result<RawBatch> batch = decoder->decode(item->Data);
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
