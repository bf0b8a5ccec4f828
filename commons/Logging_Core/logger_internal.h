#pragma once
// Internals of the module loggers shared with their tests: the file sink that every level logger
// writes to, replaceable as a whole.

#include <memory>

#include "Logging_Core/log_sink.h"

namespace vantrel::logging {

// The module's log file sink, or nullptr before Intialization. Safe from any thread.
std::shared_ptr<LogSink> moduleFileSink();
// Replaces the module's file sink (nullptr: console loggers write to the console only again).
// Lines being written to the old sink finish there.
void setModuleFileSink(std::shared_ptr<LogSink> sink);

} // namespace vantrel::logging
