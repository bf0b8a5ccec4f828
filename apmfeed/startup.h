#pragma once
// Start-up of the data module as far as the shared runtime goes: configuration files, module
// log and the bus key. The pipeline tasks are wired on top of this.

#include "util/error.h"

namespace vantrel::apmfeed {

// Reads apm-config.json and config.json (missing files leave the defaults), opens the module log
// and derives the bus key. An error means the module cannot reach the bus and must stop.
Result<void> startRuntime();

} // namespace vantrel::apmfeed
