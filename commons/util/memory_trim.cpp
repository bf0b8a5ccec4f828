#include "util/memory_trim.h"

#include <malloc.h>

namespace vantrel {

void giveFreeMemoryBack() {
  malloc_trim(0);
}

} // namespace vantrel
