#pragma once
// Escaping of outside values (service, transaction and span names, URLs, descriptions) before
// they are placed into an HTML mail, so that a name cannot add markup to an operator's mail.

#include <string>
#include <string_view>

namespace vantrel::apmalert {

// Replaces & < > " ' by their character references.
std::string htmlEscape(std::string_view text);

} // namespace vantrel::apmalert
