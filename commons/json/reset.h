#pragma once
// Returns a value to the state of a new one while keeping the storage it can: texts keep their
// buffers and records are reset field by field. Used to fill a decoded record again without
// allocating (see decodeElementReusing in decode.h).
//
// A record is reset through its JSON fields, so every member of a record must be one of them.

#include <string>

#include "json/record.h"

namespace vantrel::json {

// Gives `value` the value of `initial`.
template <typename T>
void resetValue(T& value, const T& initial) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Within capacity: no allocation. Most initial texts are empty, and clearing costs no call.
    if (initial.empty()) {
      value.clear();
    } else {
      value.assign(initial);
    }
  } else if constexpr (JsonRecord<T>) {
    // The fields as a constant: a call of jsonFields() would build them anew for every value.
    static constexpr auto kFields = T::jsonFields();
    std::apply([&](const auto&... f) { (resetValue(value.*(f.member), initial.*(f.member)), ...); }, kFields);
  } else {
    value = initial;
  }
}

// A new T, made once: the state that resetValue gives back.
template <typename T>
const T& initialValue() {
  static const T kInitial{};
  return kInitial;
}

// Gives `value` the value of a new T.
template <typename T>
void resetValue(T& value) {
  resetValue(value, initialValue<T>());
}

} // namespace vantrel::json
