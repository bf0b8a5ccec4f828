#pragma once
// Generic encoding of records with JsonWriter (see record.h for the rules).

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/any.h"
#include "json/record.h"
#include "json/writer.h"

namespace vantrel::json {

// Declared ahead because encodeFields calls it for members, while its definition calls
// encodeFields for records.
template <typename T>
void encodeValue(JsonWriter& writer, const T& value);

namespace detail {

// The I-th key of R as it is written, "\"key\":", built at compile time (plain keys only), so that
// writing a member name is one append.
template <JsonRecord R, std::size_t I>
inline constexpr auto kQuotedKey = [] {
  constexpr std::string_view key = std::get<I>(R::jsonFields()).key;
  // Three more than the key, for two quotes and a colon: the key name takes 4 + 3 = 7 characters.
  std::array<char, key.size() + 3> quoted{};
  quoted[0] = '"';
  for (std::size_t i = 0; i < key.size(); ++i) quoted[i + 1] = key[i];
  quoted[key.size() + 1] = '"';
  quoted[key.size() + 2] = ':';
  return quoted;
}();

// Values that JsonWriter::Members writes: texts and numbers other than bools.
template <typename T>
inline constexpr bool kMemberValue =
    std::is_same_v<T, std::string> || std::is_floating_point_v<T> || (std::is_integral_v<T> && !std::is_same_v<T, bool>);

template <typename F>
struct FieldValue;
template <typename Record, typename Member>
struct FieldValue<Field<Record, Member>> {
  using type = Member;
};

// Whether the I-th field of R is written through JsonWriter::Members: a plain key and a text or
// number value.
template <JsonRecord R, std::size_t I>
inline constexpr bool kMemberField =
    isPlainKey(std::get<I>(R::jsonFields()).key) &&
    kMemberValue<typename FieldValue<std::tuple_element_t<I, decltype(R::jsonFields())>>::type>;

template <JsonRecord R, std::size_t I>
void writeMember(JsonWriter::Members& members, const R& record) {
  constexpr auto f = std::get<I>(R::jsonFields());
  const auto& value = record.*(f.member);
  if (f.option == FieldOption::kOmitEmpty && isEmptyValue(value)) return;
  using Value = std::remove_cvref_t<decltype(value)>;
  constexpr auto& quoted = kQuotedKey<R, I>;
  const std::string_view name(quoted.data(), quoted.size());
  if constexpr (std::is_same_v<Value, std::string>) {
    members.text(name, value);
  } else if constexpr (std::is_integral_v<Value>) {
    members.integer(name, static_cast<std::int64_t>(value));
  } else {
    members.number(name, static_cast<double>(value));
  }
}

template <JsonRecord R, std::size_t... I>
void encodeFields(JsonWriter& writer, const R& record, std::index_sequence<I...>) {
  if constexpr ((kMemberField<R, I> && ...)) {
    // A flat record (a feed row): all its members gather in one buffer.
    JsonWriter::Members members(writer);
    (writeMember<R, I>(members, record), ...);
    members.flush();
  } else {
    (
        [&] {
          if constexpr (kMemberField<R, I>) {
            JsonWriter::Members members(writer);
            writeMember<R, I>(members, record);
            members.flush();
          } else {
            constexpr auto f = std::get<I>(R::jsonFields());
            const auto& value = record.*(f.member);
            if (f.option == FieldOption::kOmitEmpty && isEmptyValue(value)) return;
            if constexpr (isPlainKey(f.key)) {
              constexpr auto& quoted = kQuotedKey<R, I>;
              writer.rawKey(std::string_view(quoted.data(), quoted.size()));
            } else {
              writer.key(f.key);
            }
            encodeValue(writer, value);
          }
        }(),
        ...);
  }
}

} // namespace detail

template <typename T>
void encodeValue(JsonWriter& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    writer.integer(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    writer.number(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    writeAny(writer, value);
  } else if constexpr (std::is_same_v<T, RawJson>) {
    writer.raw(value.json);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      encodeValue(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (IsVector<T>::value) {
    if (value.empty()) {
      writer.null();
      return;
    }
    writer.beginArray();
    for (const auto& item : value) encodeValue(writer, item);
    writer.endArray();
  } else if constexpr (IsStringMap<T>::value) {
    if (value.empty()) {
      writer.null();
      return;
    }
    writer.beginObject();
    for (const auto& [key, item] : value) {
      writer.key(key);
      encodeValue(writer, item);
    }
    writer.endObject();
  } else if constexpr (JsonRecord<T>) {
    writer.beginObject();
    detail::encodeFields(writer, value,
                         std::make_index_sequence<std::tuple_size_v<decltype(T::jsonFields())>>{});
    writer.endObject();
  } else {
    static_assert(sizeof(T) == 0, "type cannot be encoded as JSON");
  }
}

// Appends the JSON of `value` to `out` (reuse `out` on hot paths).
template <typename T>
void appendJson(std::string& out, const T& value) {
  JsonWriter writer(out);
  encodeValue(writer, value);
}

template <typename T>
std::string encodeJson(const T& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

} // namespace vantrel::json
