#pragma once
// Members that take any JSON value are kept as nlohmann::json: owned, with object members in
// ascending key order. Numbers are kept as doubles, as a generic decoder reads them, so a value
// is written back in the number form of writer.h.

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <string>

#include "json/writer.h"

namespace vantrel::json {

nlohmann::json toAny(simdjson::dom::element element);

// Gives `out` the value toAny(element) would return, reusing the texts, lists and members `out`
// already holds where they have the same shape.
void refillAny(nlohmann::json& out, simdjson::dom::element element);

namespace detail {

// Objects with more members than this are built anew rather than refilled, which matches members
// by key one pair at a time.
inline constexpr std::size_t kRefillMemberLimit = 32;

// The number of elements of `array`. simdjson's size() stops counting at 0xFFFFFF; a longer
// array (a message of some 32 MB) is counted one element at a time, so that a list sized by it
// always has room for every element.
std::size_t arrayLength(simdjson::dom::array array);

// Removes the entries of `map` whose key is not a member of `members`.
template <typename Map>
void eraseKeysNotIn(Map& map, simdjson::dom::object members) {
  for (auto it = map.begin(); it != map.end();) {
    bool present = false;
    for (auto [key, value] : members) {
      if (key == it->first) {
        present = true;
        break;
      }
    }
    it = present ? std::next(it) : map.erase(it);
  }
}

} // namespace detail

// Writes a free-form value with the system's output rules (sorted members, escapes, numbers).
void writeAny(JsonWriter& writer, const nlohmann::json& value);
std::string encodeAny(const nlohmann::json& value);

// Writes a parsed value with the same rules without building it first; object members keep their
// input order (a value copied through unchanged, such as a held record).
void writeElement(JsonWriter& writer, simdjson::dom::element element);
void appendElement(std::string& out, simdjson::dom::element element);

// Writes a parsed value exactly as writeAny(toAny(element)) does, without building it: object
// members in ascending order of name, a name given twice with its last value.
void writeElementAsAny(JsonWriter& writer, simdjson::dom::element element);

} // namespace vantrel::json
