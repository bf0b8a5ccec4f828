#pragma once
// Members of any JSON type of which a reader needs one thing only. A full record keeps such a
// member as nlohmann::json; a record that reads just a few members (see mirror.h) can keep it as
// one of these instead: each takes any value, a later one replacing an earlier, exactly as
// nlohmann::json does, and keeps only what it says, so that reading builds no free-form value.

#include <simdjson.h>

#include <functional>
#include <map>
#include <string>

namespace vantrel::json {

// Whether the value was text, and the text.
struct AnyText {
  bool isText = false;
  std::string text;

  void assignAny(simdjson::dom::element element);
};

// Whether the value was a number, and the number as a double (as nlohmann::json keeps it).
struct AnyNumber {
  bool isNumber = false;
  double number = 0;

  void assignAny(simdjson::dom::element element);
};

// The value's JSON text, exactly as writeAny writes the nlohmann::json a full record would hold
// (members sorted, a repeated member name taking the last value, the system's escapes and number
// forms).
struct AnyJson {
  std::string json = "null";

  void assignAny(simdjson::dom::element element);
};

// A free-form object whose members are written out again.
using AnyJsonMap = std::map<std::string, AnyJson, std::less<>>;

template <typename T>
concept AnyPart = requires(T& value, simdjson::dom::element element) {
  value.assignAny(element);
};

} // namespace vantrel::json
