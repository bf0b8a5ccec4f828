/*
 * Supplies the appendV overloads that need no template; each appends to the caller's string
 * without clearing it, and a null C string adds nothing.
 */
#include "util/value_text.h"

#include "util/number_text.h"

namespace vantrel::text {

void appendV(std::string& out, std::string_view value) {
  out.append(value);
}
void appendV(std::string& out, const char* value) {
  out.append(value != nullptr ? value : "");
}
void appendV(std::string& out, bool value) {
  out += value ? "true" : "false";
}
void appendV(std::string& out, double value) {
  out += formatFloat(value);
}
void appendV(std::string& out, const Error& value) {
  out += value.message();
}

} // namespace vantrel::text
