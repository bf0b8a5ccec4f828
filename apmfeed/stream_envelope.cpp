#include "stream_envelope.h"

#include <fmt/format.h>

#include "constants.h"
#include "json/any.h"
#include "json/writer.h"
#include "util/ascii.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

using simdjson::dom::element;
using simdjson::dom::element_type;

namespace {

Error unmarshalError(const Error& cause) {
  return Error(text::joinPieces(texts::kUnmarshalError, cause));
}

} // namespace

Result<element> parseEnvelopeObject(json::JsonParser& parser, std::string_view text) {
  auto root = parser.parse(text);
  if (!root) return unmarshalError(root.error());
  const element_type type = root->type();
  if (type != element_type::OBJECT && type != element_type::NULL_VALUE) {
    return unmarshalError(
        Error(fmt::format("json: cannot unmarshal {} into value of type object", json::jsonTypeName(type))));
  }
  return *root;
}

std::optional<element> envelopeMember(element object, std::string_view key) {
  if (object.type() != element_type::OBJECT) return std::nullopt;
  // Of repeated members the last, as the record decoders read repeated keys: the kind and the
  // records of an envelope then always come from one member.
  std::optional<element> found;
  const simdjson::dom::object members = object.get_object().value_unsafe();
  for (const auto [name, value] : members) {
    if (name == key) found = value;
  }
  return found;
}

std::string buildStreamMessage(std::string_view recordType, std::span<const std::string> records,
                               std::string_view headersJson, const ModuleCells& cells) {
  std::string inner;
  {
    json::JsonWriter writer(inner);
    writer.beginObject();
    writer.key("data");
    writer.beginObject();
    writer.key("data");
    if (records.empty()) {
      writer.null();
    } else {
      writer.beginArray();
      for (const std::string& record : records) writer.raw(record);
      writer.endArray();
    }
    writer.key("metadata");
    writer.beginObject();
    for (const auto& [name, value] : cells.GlobalPayloadMetadata.snapshot()) {
      writer.key(name);
      json::writeAny(writer, value);
    }
    writer.endObject();
    writer.key("type");
    writer.string(text::toUpper(recordType));
    writer.endObject();
    writer.key("headers");
    writer.raw(headersJson);
    writer.key("profile_key");
    writer.string(cells.GlobalPayloadProfileKey.loadOr());
    writer.endObject();
  }
  std::string outer;
  json::JsonWriter writer(outer);
  writer.beginObject();
  writer.key("Data");
  writer.string(inner);
  writer.key("Topic");
  writer.string(cells.GlobalPayloadTopic.loadOr());
  writer.endObject();
  return outer;
}

} // namespace vantrel::apmfeed
