#include "json/any.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/any_parts.h"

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

void refillAny(nlohmann::json& out, simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      const simdjson::dom::object members = element.get_object().value_unsafe();
      if (!out.is_object() || members.size() > detail::kRefillMemberLimit) break;
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      for (auto [key, value] : members) {
        auto it = object.find(key);
        if (it == object.end()) it = object.emplace(std::string(key), nullptr).first;
        refillAny(it->second, value);
      }
      detail::eraseKeysNotIn(object, members);
      return;
    }
    case element_type::ARRAY: {
      if (!out.is_array()) break;
      const simdjson::dom::array items = element.get_array().value_unsafe();
      auto& list = out.get_ref<nlohmann::json::array_t&>();
      list.resize(detail::arrayLength(items));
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

std::size_t detail::arrayLength(simdjson::dom::array array) {
  constexpr std::size_t kSaturated = 0xFFFFFF;
  const std::size_t size = array.size();
  if (size < kSaturated) return size;
  std::size_t count = 0;
  for ([[maybe_unused]] simdjson::dom::element item : array) ++count;
  return count;
}

namespace {

struct Member {
  std::string_view name;
  simdjson::dom::element value;
};
static_assert(std::is_trivially_copyable_v<Member> && std::is_trivially_destructible_v<Member>,
              "members are kept in uninitialised storage and never destroyed");

// Object members in their input order (a value copied through unchanged) or in the order toAny's
// map keeps them.
enum class MemberOrder { kInput, kByName };

void writeValue(JsonWriter::Value& out, simdjson::dom::element element, MemberOrder order);

// Writes `members` (those of one object) in the order toAny's map keeps them: ascending by name,
// and of a name given twice only the last (the stable sort keeps input order among equal names).
void writeSortedMembers(JsonWriter::Value& out, Member* begin, Member* end) {
  const auto byName = [](const Member& a, const Member& b) { return a.name < b.name; };
  if (end - begin <= 16) {
    // Insertion sort, stable and without the buffer std::stable_sort allocates.
    for (Member* next = begin + 1; next < end; ++next) {
      const Member member = *next;
      Member* slot = next;
      for (; slot != begin && byName(member, slot[-1]); --slot) *slot = slot[-1];
      *slot = member;
    }
  } else {
    std::stable_sort(begin, end, byName);
  }
  out.put('{');
  bool first = true;
  for (Member* member = begin; member != end; ++member) {
    if (member + 1 != end && member[1].name == member->name) continue;
    if (!first) out.put(',');
    first = false;
    out.text(member->name);
    out.put(':');
    writeValue(out, member->value, MemberOrder::kByName);
  }
  out.put('}');
}

void writeObjectAsAny(JsonWriter::Value& out, simdjson::dom::object object) {
  // Headers and attributes are small objects: their members are sorted on the stack. (The size
  // simdjson reports is exact below its saturation value, far above this.)
  constexpr std::size_t kOnStack = 16;
  if (object.size() <= kOnStack) {
    // Left uninitialised and written member by member: a value-initialised array (simdjson's
    // elements set their default) cost as much as the sort.
    alignas(Member) std::byte storage[kOnStack * sizeof(Member)];
    auto* const members = reinterpret_cast<Member*>(storage);
    std::size_t count = 0;
    for (auto [key, value] : object) new (members + count++) Member{key, value};
    writeSortedMembers(out, members, members + count);
  } else {
    std::vector<Member> members;
    for (auto [key, value] : object) members.push_back(Member{key, value});
    writeSortedMembers(out, members.data(), members.data() + members.size());
  }
}

void writeValue(JsonWriter::Value& out, simdjson::dom::element element, MemberOrder order) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      const simdjson::dom::object members = element.get_object().value_unsafe();
      if (order == MemberOrder::kByName) {
        writeObjectAsAny(out, members);
        return;
      }
      out.put('{');
      bool first = true;
      for (auto [key, member] : members) {
        if (!first) out.put(',');
        first = false;
        out.text(key);
        out.put(':');
        writeValue(out, member, order);
      }
      out.put('}');
      return;
    }
    case element_type::ARRAY: {
      out.put('[');
      bool first = true;
      const simdjson::dom::array items = element.get_array().value_unsafe();
      for (simdjson::dom::element item : items) {
        if (!first) out.put(',');
        first = false;
        writeValue(out, item, order);
      }
      out.put(']');
      return;
    }
    case element_type::STRING:
      out.text(element.get_string().value_unsafe());
      return;
    case element_type::BOOL:
      out.word(element.get_bool().value_unsafe() ? "true" : "false");
      return;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      // As toAny reads them: every number as a double.
      out.number(element.get_double().value_unsafe());
      return;
    case element_type::NULL_VALUE:
      out.word("null");
      return;
  }
}

void writeValue(JsonWriter& writer, simdjson::dom::element element, MemberOrder order) {
  JsonWriter::Value out(writer);
  writeValue(out, element, order);
  out.flush();
}

} // namespace

void writeElement(JsonWriter& writer, simdjson::dom::element element) {
  writeValue(writer, element, MemberOrder::kInput);
}

void appendElement(std::string& out, simdjson::dom::element element) {
  JsonWriter writer(out);
  writeElement(writer, element);
}

void writeElementAsAny(JsonWriter& writer, simdjson::dom::element element) {
  writeValue(writer, element, MemberOrder::kByName);
}

void AnyText::assignAny(simdjson::dom::element element) {
  isText = element.type() == simdjson::dom::element_type::STRING;
  if (isText) {
    text.assign(element.get_string().value_unsafe());
  } else {
    text.clear();
  }
}

void AnyNumber::assignAny(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  const element_type type = element.type();
  isNumber = type == element_type::INT64 || type == element_type::UINT64 || type == element_type::DOUBLE;
  number = isNumber ? element.get_double().value_unsafe() : 0;
}

void AnyObjectJson::replaceWith(simdjson::dom::object object) {
  json.clear();
  JsonWriter writer(json);
  JsonWriter::Value out(writer);
  writeObjectAsAny(out, object);
  out.flush();
}

// A key given twice in one record, which is rare: the members held so far are read back from their
// text. That gives the same values (texts are valid UTF-8 and written losslessly, numbers in their
// shortest round-trip form), so the merged text is the one the map would write.
void AnyObjectJson::mergeWith(simdjson::dom::object object) {
  if (json == "{}") {
    replaceWith(object);
    return;
  }
  thread_local simdjson::dom::parser parser;
  const std::string held = json;
  simdjson::dom::object heldObject;
  if (parser.parse(held).get(heldObject) != simdjson::SUCCESS) {
    replaceWith(object); // cannot happen: the text is this type's own
    return;
  }
  std::vector<Member> members;
  for (auto [key, value] : heldObject) members.push_back(Member{key, value});
  for (auto [key, value] : object) members.push_back(Member{key, value});
  json.clear();
  JsonWriter writer(json);
  JsonWriter::Value out(writer);
  writeSortedMembers(out, members.data(), members.data() + members.size());
  out.flush();
}

} // namespace vantrel::json
