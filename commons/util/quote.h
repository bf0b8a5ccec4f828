#pragma once
// The %q form of texts in log lines and error messages.

#include <string>
#include <string_view>

namespace vantrel::text {

// Double-quoted with backslash escapes: \" \\ \a \b \f \n \r \t \v, \xNN for other control
// characters and for bytes that are not valid UTF-8, \uNNNN for invisible formatting characters
// (C1 controls, soft hyphen, U+2028, U+2029, U+FEFF); printable UTF-8 is kept as it is. This is
// not a JSON string: JsonWriter::appendEscaped writes those.
std::string quote(std::string_view value);

} // namespace vantrel::text
