#pragma once
// Members of any JSON type of which a reader needs one thing only. A full record keeps such a
// member as nlohmann::json (or a free-form object as json::AnyMap); a record that reads just a few
// members (see mirror.h) can keep it as one of these instead: each takes what the full record's
// member takes, a later value replacing an earlier one as there, and keeps only what it says, so
// that reading builds no free-form value.

#include <simdjson.h>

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

// A free-form object (json::AnyMap in a full record) that a reader only writes out again, kept as
// that text: exactly what writeAny writes for the map the full record would hold (members in
// ascending order of name, a name given twice with its last value, the system's escapes and number
// forms), so that it is never built. As with the map, a second object for the same member (a key
// given twice) adds its members, replacing those of the same name.
struct AnyObjectJson {
  std::string json = "{}";

  // The members of `object` alone.
  void replaceWith(simdjson::dom::object object);
  // The members held so far, then those of `object`.
  void mergeWith(simdjson::dom::object object);
  void clear() { json = "{}"; }
};

template <typename T>
concept AnyPart = requires(T& value, simdjson::dom::element element) {
  value.assignAny(element);
};

template <typename T>
concept AnyObjectPart = requires(T& value, simdjson::dom::object object) {
  value.replaceWith(object);
  value.mergeWith(object);
  value.clear();
};

} // namespace vantrel::json
