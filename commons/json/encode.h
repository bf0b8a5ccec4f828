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

template <typename T>
void encodeValue(JsonWriter& writer, const T& value);

namespace detail {

// The I-th key of R as it is written, "\"key\":", built at compile time (plain keys only), so that
// writing a member name is one append.
template <JsonRecord R, std::size_t I>
inline constexpr auto kQuotedKey = [] {
  constexpr std::string_view key = std::get<I>(R::jsonFields()).key;
  std::array<char, key.size() + 3> quoted{};
  quoted[0] = '"';
  for (std::size_t i = 0; i < key.size(); ++i) quoted[i + 1] = key[i];
  quoted[key.size() + 1] = '"';
  quoted[key.size() + 2] = ':';
  return quoted;
}();

template <JsonRecord R, std::size_t... I>
void encodeFields(JsonWriter& writer, const R& record, std::index_sequence<I...>) {
  constexpr auto fields = R::jsonFields();
  (
      [&] {
        constexpr auto f = std::get<I>(fields);
        const auto& value = record.*(f.member);
        if (f.option == FieldOption::kOmitEmpty && isEmptyValue(value)) return;
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (isPlainKey(f.key)) {
          constexpr auto& quoted = kQuotedKey<R, I>;
          const std::string_view name(quoted.data(), quoted.size());
          if constexpr (std::is_same_v<Value, std::string>) {
            writer.textMember(name, value);
          } else if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
            writer.integerMember(name, static_cast<std::int64_t>(value));
          } else {
            writer.rawKey(name);
            encodeValue(writer, value);
          }
        } else {
          writer.key(f.key);
          encodeValue(writer, value);
        }
      }(),
      ...);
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
