/*
 * Moves JSON between three forms: elements parsed by simdjson, nlohmann values that own their
 * data, and text produced through JsonWriter. toAny builds a new value from an element, while
 * refillAny updates an existing one in place and falls back to toAny where the kinds differ.
 * writeAny and writeElement turn either form into text, and encodeAny and appendElement wrap them
 * for a string target. The conversions recurse once per nesting level. Each value_unsafe() relies
 * on the type switch just before it, so a new case must ask for the type it matched.
 */
#include "json/any.h"

namespace vantrel::json {

nlohmann::json toAny(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      const simdjson::dom::object members = element.get_object().value_unsafe();
      // A repeated key overwrites the earlier value: {"a":1,"a":2} gives a = 2.
      for (auto [key, value] : members) object[std::string(key)] = toAny(value);
      return object;
    }
    case element_type::ARRAY: {
      nlohmann::json array = nlohmann::json::array();
      const simdjson::dom::array items = element.get_array().value_unsafe();
      for (simdjson::dom::element item : items) array.push_back(toAny(item));
      return array;
    }
    case element_type::STRING:
      return std::string(element.get_string().value_unsafe());
    // Every number becomes a double, so integers beyond 2^53 may be rounded: 9007199254740993
    // turns into 9007199254740992.
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return element.get_double().value_unsafe();
    case element_type::BOOL:
      return element.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      break;
  }
  return nullptr;
}

// Reuses the storage already in `out` where the kinds match. Leaving the switch with break means
// no reuse and leads to the toAny call at the end; a branch that finished the work returns
// instead.
void refillAny(nlohmann::json& out, simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      const simdjson::dom::object members = element.get_object().value_unsafe();
      if (!out.is_object() || members.size() > detail::kRefillMemberLimit) break;
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      for (auto [key, value] : members) {
        auto it = object.find(key);
        // A new member starts as null, which matches no reusable kind unless the element is null
        // too, so the recursive call builds it through toAny.
        if (it == object.end()) it = object.emplace(std::string(key), nullptr).first;
        refillAny(it->second, value);
      }
      // Removes what only the old value had. Without it, {"a":1,"b":2} refilled from {"a":3} would
      // still contain b.
      detail::eraseKeysNotIn(object, members);
      return;
    }
    case element_type::ARRAY: {
      if (!out.is_array()) break;
      const simdjson::dom::array items = element.get_array().value_unsafe();
      auto& list = out.get_ref<nlohmann::json::array_t&>();
      // Surplus old items are dropped and added ones start as null, so the index below stays
      // within the list.
      list.resize(items.size());
      std::size_t i = 0;
      for (simdjson::dom::element item : items) refillAny(list[i++], item);
      return;
    }
    case element_type::STRING:
      if (!out.is_string()) break;
      out.get_ref<std::string&>().assign(element.get_string().value_unsafe());
      return;
    default:
      break;
  }
  out = toAny(element);
}

void writeAny(JsonWriter& writer, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      writer.beginObject();
      for (const auto& [key, member] : value.items()) {
        writer.key(key);
        writeAny(writer, member);
      }
      writer.endObject();
      break;
    case nlohmann::json::value_t::array:
      writer.beginArray();
      for (const auto& item : value) writeAny(writer, item);
      writer.endArray();
      break;
    case nlohmann::json::value_t::string:
      writer.string(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      writer.boolean(value.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      writer.integer(value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      // Unsigned values go through double and can lose digits above 2^53, while signed ones are
      // written exactly.
      writer.number(static_cast<double>(value.get<std::uint64_t>()));
      break;
    case nlohmann::json::value_t::number_float:
      writer.number(value.get<double>());
      break;
    // Null ends here, as does any other kind without a case of its own, such as binary.
    default:
      writer.null();
  }
}

std::string encodeAny(const nlohmann::json& value) {
  std::string out;
  JsonWriter writer(out);
  writeAny(writer, value);
  return out;
}

// Writes straight from the parsed document, so members keep their order there and repeated keys
// are all written, unlike a trip through toAny.
void writeElement(JsonWriter& writer, simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      writer.beginObject();
      const simdjson::dom::object members = element.get_object().value_unsafe();
      for (auto [key, member] : members) {
        writer.key(key);
        writeElement(writer, member);
      }
      writer.endObject();
      return;
    }
    case element_type::ARRAY: {
      writer.beginArray();
      const simdjson::dom::array items = element.get_array().value_unsafe();
      for (simdjson::dom::element item : items) writeElement(writer, item);
      writer.endArray();
      return;
    }
    case element_type::STRING:
      writer.string(element.get_string().value_unsafe());
      return;
    case element_type::BOOL:
      writer.boolean(element.get_bool().value_unsafe());
      return;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      // As toAny reads them: every number as a double.
      writer.number(element.get_double().value_unsafe());
      return;
    case element_type::NULL_VALUE:
      writer.null();
      return;
  }
}

void appendElement(std::string& out, simdjson::dom::element element) {
  JsonWriter writer(out);
  writeElement(writer, element);
}

} // namespace vantrel::json
