/*
 * Turns text into the element tree that the templates in decode.h walk, and words the errors for
 * text that does not parse and values that do not fit.
 */
#include "json/decode.h"

#include <fmt/format.h>

namespace vantrel::json {

std::string_view jsonTypeName(simdjson::dom::element_type type) {
  using simdjson::dom::element_type;
  switch (type) {
    case element_type::OBJECT:
      return "object";
    case element_type::ARRAY:
      return "array";
    case element_type::STRING:
      return "string";
    case element_type::BOOL:
      return "bool";
    case element_type::NULL_VALUE:
      return "null";
    // INT64, UINT64 and DOUBLE all end here.
    default:
      return "number";
  }
}

void DecodeErrors::typeMismatch(std::string_view path, simdjson::dom::element_type got,
                                std::string_view expected) {
  if (first_) return;
  // Empty for the decoded value itself or an element of a top-level list.
  if (path.empty()) {
    first_ = fmt::format("json: cannot unmarshal {} into value of type {}", jsonTypeName(got), expected);
  } else {
    first_ =
        fmt::format("json: cannot unmarshal {} into field {} of type {}", jsonTypeName(got), path, expected);
  }
}

Result<simdjson::dom::element> JsonParser::parse(std::string_view text, std::size_t readable) {
  simdjson::dom::element element;
  // The size test must come first: the subtraction is unsigned, so readable 0 with a 10-byte text
  // would wrap to a huge count and pass as padded.
  const bool padded = readable >= text.size() && readable - text.size() >= simdjson::SIMDJSON_PADDING;
  const auto error = parser_.parse(text.data(), text.size(), !padded).get(element);
  if (error) return Error(fmt::format("invalid JSON: {}", simdjson::error_message(error)));
  return element;
}

} // namespace vantrel::json
