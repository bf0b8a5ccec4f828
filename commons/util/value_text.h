#pragma once
// The %v text form of values in log lines: numbers in their shortest form, texts unchanged, lists
// as "[a b c]", maps as "map[k:v]", records as "{f1 f2}", errors as their message; and pieces
// joined by single blanks, the form of every multi-part log line.

#include <concepts>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/error.h"

namespace vantrel::text {

// Appends the %v text form of one value to `out`.
void appendV(std::string& out, std::string_view value);
void appendV(std::string& out, const char* value);
void appendV(std::string& out, bool value);
void appendV(std::string& out, double value);
void appendV(std::string& out, const Error& value);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void appendV(std::string& out, T value) {
  out += std::to_string(value);
}
inline void appendV(std::string& out, char value) {
  out += std::to_string(static_cast<int>(value));
}
inline void appendV(std::string& out, float value) {
  appendV(out, static_cast<double>(value));
}
inline void appendV(std::string& out, const std::string& value) {
  out += value;
}

template <typename K, typename V, typename C, typename A>
void appendV(std::string& out, const std::map<K, V, C, A>& map);
template <typename T>
void appendV(std::string& out, const std::optional<T>& value);

// Lists print as "[a b c]".
template <std::ranges::input_range R>
requires(!std::is_convertible_v<const R&, std::string_view>) void appendV(std::string& out, const R& list) {
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ' ';
    first = false;
    appendV(out, item);
  }
  out += ']';
}

// Maps print as "map[k1:v1 k2:v2]" in key order.
template <typename K, typename V, typename C, typename A>
void appendV(std::string& out, const std::map<K, V, C, A>& map) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ' ';
    first = false;
    appendV(out, key);
    out += ':';
    appendV(out, value);
  }
  out += ']';
}

template <typename T>
void appendV(std::string& out, const std::optional<T>& value) {
  if (value) {
    appendV(out, *value);
  } else {
    out += "<nil>";
  }
}

// Records print as "{field1 field2 ...}": a record type provides
//   void appendV(std::string& out, const Record& r)
// in its own namespace (found by argument-dependent lookup), usually via appendRecordV below.
template <typename... Fields>
void appendRecordV(std::string& out, const Fields&... fields) {
  out += '{';
  bool first = true;
  ((out += (first ? "" : " "), first = false, appendV(out, fields)), ...);
  out += '}';
}

template <typename T>
std::string toV(const T& value) {
  std::string out;
  appendV(out, value);
  return out;
}

// The pieces in their %v form joined by single blanks (the form of every multi-part log line).
template <typename... Pieces>
std::string joinPieces(const Pieces&... pieces) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : " "), first = false, appendV(out, pieces)), ...);
  return out;
}

} // namespace vantrel::text
