#pragma once
// The record mechanism: a record type declares its JSON fields once, and generic code decodes and
// encodes it.
//
//   struct Target {
//     std::string name;
//     std::string type;
//     static constexpr auto jsonFields() {
//       return std::make_tuple(json::field("name", &Target::name),
//                              json::field("type", &Target::type, json::kOmitEmpty));
//     }
//   };
//
// Decoding (decode.h) matches object keys to fields exactly first and then without regard to
// letter case; unknown keys are ignored; a missing key or a null leaves the field as it was; a
// value of the wrong JSON type leaves the field as it was, decoding goes on and the first such
// error is reported. Encoding (encode.h) writes the fields in declaration order and leaves out a
// field marked kOmitEmpty when it holds empty text, 0, false, nothing or an empty list or map.
//
// Field types: bool, integers (64-bit), double, float (a number beyond its range is a value of
// the wrong kind), std::string, records, std::vector<T>,
// std::map<std::string, T> (written in ascending key order), std::optional<T> (null when empty),
// and nlohmann::json for members that take any JSON value (or, in records that are only read, one
// of the parts of any_parts.h; in records that are only written, RawJson). Empty lists and maps that are not
// omitted are written as null, the way a record that never received them reads.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vantrel::json {

enum class FieldOption { kAlways, kOmitEmpty };
inline constexpr FieldOption kOmitEmpty = FieldOption::kOmitEmpty;

template <typename Record, typename Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  FieldOption option;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      FieldOption option = FieldOption::kAlways) {
  return {key, member, option};
}

template <typename T>
concept JsonRecord = requires {
  T::jsonFields();
};

// A JSON object with members of any type, as free-form members are kept.
using AnyMap = std::map<std::string, nlohmann::json, std::less<>>;

// A value kept as its JSON text, written out as it is: a part of a message that was written where
// it was made (a feed row by the task that built it), so that the writer of the whole message only
// copies it. Such a record is only written, never read.
struct RawJson {
  std::string json;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// "Empty" in the sense of kOmitEmpty.
template <typename T>
bool isEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value.empty();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return value.is_null();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return value.empty();
  } else {
    return false; // records are never empty
  }
}

} // namespace vantrel::json
