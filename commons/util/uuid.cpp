#include "util/uuid.h"

#include <uuid/uuid.h>

namespace vantrel {

std::string randomUuid() {
  uuid_t bytes;
  // Random bytes from the kernel; libuuid falls back to its own generator rather than fail.
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

} // namespace vantrel
