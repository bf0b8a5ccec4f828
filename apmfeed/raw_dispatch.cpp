#include "raw_dispatch.h"

#include <fmt/format.h>

#include <optional>

#include "constants.h"
#include "util/text.h"

namespace vantrel::apmfeed {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

Error unmarshalError(const Error& cause) {
  return Error(text::joinPieces(texts::kUnmarshalError, cause));
}

// Parses a document that must be a JSON object; null reads as an object without members.
Result<element> parseObject(json::JsonParser& parser, std::string_view text) {
  auto root = parser.parse(text);
  if (!root) return unmarshalError(root.error());
  const element_type type = root->type();
  if (type != element_type::OBJECT && type != element_type::NULL_VALUE) {
    return unmarshalError(
        Error(fmt::format("json: cannot unmarshal {} into value of type object", json::jsonTypeName(type))));
  }
  return *root;
}

// A member looked up by its exact name, as the envelope's members are.
std::optional<element> member(element object, std::string_view key) {
  if (object.type() != element_type::OBJECT) return std::nullopt;
  element value;
  if (object.get_object().value_unsafe().at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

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
  auto outer = parseObject(outer_, message);
  if (!outer) return std::move(outer).error();
  const std::optional<element> data = member(*outer, "Data");
  if (!data || data->type() != element_type::STRING) return Error(std::string(texts::kCastError));

  // The inner text lives in the outer parser's buffers; the inner parser copies what it needs.
  auto inner = parseObject(inner_, data->get_string().value_unsafe());
  if (!inner) return std::move(inner).error();
  const std::optional<element> payload = member(*inner, "data");
  if (!payload || payload->type() != element_type::OBJECT) return RawBatch();
  const std::optional<element> type = member(*payload, "type");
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
    if (item->Data.size() > kRetainedBufferLimit) decoder.emplace(sources);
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
