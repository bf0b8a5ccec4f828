#pragma once
// Random identifiers for records the system makes itself.

#include <string>

namespace vantrel {

// A random (version 4) UUID in its 36-character lower-case text form. Safe from any thread.
std::string randomUuid();

} // namespace vantrel
