/*
 * Copies compact JSON character by character and adds line breaks and blanks at the structural
 * characters. The state is the nesting depth and whether the position is inside a string, where
 * everything is copied as it stands.
 */
#include "json/indent.h"

namespace vantrel::json {
namespace {

void newline(std::string& out, std::string_view indent, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += indent;
}

} // namespace

std::string indentJson(std::string_view compact, std::string_view indent) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (inString) {
      out += c;
      // The character after a backslash is copied with it, so an escaped quote does not end the
      // string.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[': {
        out += c;
        const char close = c == '{' ? '}' : ']';
        // An empty pair is consumed here, so the depth stays as it was.
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out += close; // empty stays on one line
          ++i;
        } else {
          newline(out, indent, ++depth);
        }
        break;
      }
      case '}':
      case ']':
        // The depth drops first, so the bracket lines up with the line that opened it.
        newline(out, indent, --depth);
        out += c;
        break;
      case ',':
        out += c;
        newline(out, indent, depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

} // namespace vantrel::json
