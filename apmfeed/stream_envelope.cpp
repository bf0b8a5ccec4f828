#include "stream_envelope.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "constants.h"
#include "json/any.h"
#include "json/space.h"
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

namespace {

// Bytes the inner text needs in `into` for a message of `messageBytes`: the text is no longer than
// the message (escapes only shorten it), with the unescaper's slack and the parser's padding.
std::size_t innerRoom(std::size_t messageBytes) {
  return messageBytes + std::max(json::kUnescapeSlack, simdjson::SIMDJSON_PADDING);
}

} // namespace

bool EnvelopeDataReader::readMembers(std::string_view document, std::size_t readable, std::size_t room,
                                     std::string& into, std::optional<std::size_t>& length) {
  simdjson::ondemand::document parsed;
  simdjson::ondemand::object members;
  if (parser_.iterate(document.data(), document.size(), readable).get(parsed) || parsed.get_object().get(members)) {
    return false;
  }
  for (auto member : members) {
    std::string_view key;
    simdjson::ondemand::value value;
    if (member.unescaped_key().get(key) || member.value().get(value)) return false;
    if (key != "Data") {
      if (!checkValue(value, 1)) return false;
      continue;
    }
    // Of repeated members the last, as envelopeMember reads them.
    simdjson::ondemand::raw_json_string body;
    if (value.get_raw_json_string().get(body)) return false;
    if (into.size() < room) into.resize(room);
    const std::optional<json::UnescapedText> text = json::unescapeStringBody(body.raw(), into.data());
    if (!text) return false;
    length = text->length;
  }
  // The whole document was read: nothing may follow the object (there is no location left).
  const char* after = nullptr;
  return parsed.current_location().get(after) != simdjson::SUCCESS;
}

std::optional<std::string_view> EnvelopeDataReader::readLeadingData(std::string_view message, std::string& into) {
  constexpr std::string_view kLeadingKey = R"("Data")";
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < message.size() && json::isJsonSpace(message[at])) ++at;
  };
  const auto take = [&](std::string_view expected) {
    skipSpace();
    if (message.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  if (!take("{") || !take(kLeadingKey) || !take(":") || !take("\"")) return std::nullopt;
  // The body ends at its first unescaped quote. The unescaper reads on until it finds one, so one
  // must stand in the message: the last quote of a valid document is one (it closes a string),
  // which the run of backslashes before it tells.
  const std::size_t lastQuote = message.rfind('"');
  if (lastQuote == std::string_view::npos || lastQuote < at) return std::nullopt;
  std::size_t backslashes = 0;
  while (message[lastQuote - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2 != 0) return std::nullopt;
  const std::size_t room = innerRoom(message.size());
  if (into.size() < room) into.resize(room);
  const std::optional<json::UnescapedText> text = json::unescapeStringBody(message.data() + at, into.data());
  if (!text || at + text->bodyBytes >= message.size() || json::anyControlByte(message.data() + at, text->bodyBytes)) {
    return std::nullopt;
  }
  const std::string_view leadingBody = message.substr(at, text->bodyBytes);
  at += text->bodyBytes + 1;
  std::optional<std::size_t> length = text->length;
  // What follows: the end of the object, or more members, read as an object of their own (in
  // which a later "Data" replaces this one).
  skipSpace();
  if (at < message.size() && message[at] == '}') {
    ++at;
    skipSpace();
    if (at != message.size()) return std::nullopt;
  } else {
    if (!take(",")) return std::nullopt;
    skipSpace();
    if (at == message.size() || message[at] != '"') return std::nullopt; // a member, not "}"
    const std::size_t bytes = 1 + message.size() - at;
    if (after_.size() < bytes + simdjson::SIMDJSON_PADDING) after_.resize(bytes + simdjson::SIMDJSON_PADDING);
    after_[0] = '{';
    std::memcpy(after_.data() + 1, message.data() + at, bytes - 1);
    std::optional<std::size_t> later;
    if (!readMembers(std::string_view(after_.data(), bytes), after_.size(), room, into, later)) {
      return std::nullopt;
    }
    // A later "Data" is the text; the leading one's UTF-8, which no parse of a text checks then,
    // must still be valid for the envelope to be.
    if (later) {
      if (!simdjson::validate_utf8(leadingBody.data(), leadingBody.size())) return std::nullopt;
      length = later;
    }
  }
  return std::string_view(into.data(), *length);
}

std::optional<std::string_view> EnvelopeDataReader::read(std::string_view message, std::size_t readable,
                                                         std::string& into) {
  if (readable < message.size() + simdjson::SIMDJSON_PADDING) return std::nullopt;
  if (auto text = readLeadingData(message, into)) return text;
  std::optional<std::size_t> length;
  if (!readMembers(message, readable, innerRoom(message.size()), into, length) || !length) return std::nullopt;
  return std::string_view(into.data(), *length);
}

// Records and headersJson are inserted raw, so each must already be valid JSON. The type is
// upper-cased here: "span" is written as "SPAN".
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
  // Written as a string, not raw: the inner quotes are escaped, and readers must parse "Data" a
  // second time.
  writer.string(inner);
  writer.key("Topic");
  writer.string(cells.GlobalPayloadTopic.loadOr());
  writer.endObject();
  return outer;
}

} // namespace vantrel::apmfeed
