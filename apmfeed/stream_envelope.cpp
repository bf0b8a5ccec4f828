#include "stream_envelope.h"

#include <fmt/format.h>

#include <algorithm>

#include "constants.h"
#include "json/any.h"
#include "json/unescape.h"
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

// Whether `value` is valid JSON through and through, read to its end. Values nested deeper than
// this are left to the full parser, whose depth limit is far beyond.
constexpr int kCheckedDepth = 32;
bool checkValue(simdjson::ondemand::value value, int depth) {
  using simdjson::ondemand::json_type;
  json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object members;
      if (depth >= kCheckedDepth || value.get_object().get(members)) return false;
      for (auto member : members) {
        std::string_view key;
        simdjson::ondemand::value item;
        if (member.unescaped_key().get(key) || member.value().get(item) || !checkValue(item, depth + 1)) {
          return false;
        }
      }
      return true;
    }
    case json_type::array: {
      simdjson::ondemand::array items;
      if (depth >= kCheckedDepth || value.get_array().get(items)) return false;
      for (auto entry : items) {
        simdjson::ondemand::value item;
        if (entry.get(item) || !checkValue(item, depth + 1)) return false;
      }
      return true;
    }
    case json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case json_type::number: {
      simdjson::ondemand::number number;
      return !value.get_number().get(number);
    }
    case json_type::boolean: {
      bool flag = false;
      return !value.get_bool().get(flag);
    }
    case json_type::null: {
      bool isNull = false;
      return !value.is_null().get(isNull) && isNull;
    }
  }
  return false;
}

} // namespace

Result<element> parseEnvelopeObject(json::JsonParser& parser, std::string_view text, std::size_t readable) {
  auto root = parser.parse(text, readable);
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

std::optional<std::string_view> readEnvelopeData(simdjson::ondemand::parser& parser, std::string_view message,
                                                 std::size_t readable, std::string& into) {
  if (readable < message.size() + simdjson::SIMDJSON_PADDING) return std::nullopt;
  simdjson::ondemand::document document;
  simdjson::ondemand::object members;
  if (parser.iterate(message.data(), message.size(), readable).get(document) ||
      document.get_object().get(members)) {
    return std::nullopt;
  }
  std::optional<std::size_t> length;
  for (auto member : members) {
    std::string_view key;
    simdjson::ondemand::value value;
    if (member.unescaped_key().get(key) || member.value().get(value)) return std::nullopt;
    if (key != "Data") {
      if (!checkValue(value, 1)) return std::nullopt;
      continue;
    }
    // Of repeated members the last, as envelopeMember reads them.
    simdjson::ondemand::raw_json_string body;
    if (value.get_raw_json_string().get(body)) return std::nullopt;
    // The body is no longer than the message; the unescaped text is the same length or shorter.
    const std::size_t room = message.size() + std::max(json::kUnescapeSlack, simdjson::SIMDJSON_PADDING);
    if (into.size() < room) into.resize(room);
    length = json::unescapeStringBody(body.raw(), into.data());
    if (!length) return std::nullopt;
  }
  // The whole document was read: nothing may follow the object.
  const char* after = nullptr;
  if (!length || !document.current_location().get(after)) return std::nullopt;
  return std::string_view(into.data(), *length);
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
