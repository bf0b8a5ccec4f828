#pragma once
// Standard output as the programs use it: every text is written whole and flushed at once, so
// that lines from several threads never interleave and an operator tailing the output (or a
// supervisor reading a pipe) sees each line as it happens.

#include <string_view>

namespace vantrel::logging {

// Writes `text` (normally one or more whole lines) and flushes; false when it did not all reach
// standard output. Safe from any thread.
bool printToConsole(std::string_view text);

} // namespace vantrel::logging
