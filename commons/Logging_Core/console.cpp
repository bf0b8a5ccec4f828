/*
 * Holds the lock of stdout across both write and flush, so no other thread's output comes between
 * them.
 */
#include "Logging_Core/console.h"

#include <cstdio>

namespace vantrel::logging {

bool printToConsole(std::string_view text) {
  flockfile(stdout);
  const bool written = fwrite_unlocked(text.data(), 1, text.size(), stdout) == text.size();
  const bool flushed = fflush_unlocked(stdout) == 0;
  funlockfile(stdout);
  return written && flushed;
}

} // namespace vantrel::logging
