/*
 * Builds the escaped copy in one pass, so an ampersand it has just written is not escaped again;
 * all other bytes, UTF-8 sequences included, are copied unchanged.
 */
#include "traces/html_escape.h"

namespace vantrel::apmalert {

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

} // namespace vantrel::apmalert
