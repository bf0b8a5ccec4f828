#pragma once
// The "Marrow_Output" listener: takes the AI engine's output for the channel statistics for the
// life of the process. Per message it starts the checker (once), decodes the message, writes it
// to the diagnostic stream and applies it to the channel manager. Receive errors are logged and
// paced like the raw listeners' (raw_listeners.h).
//
// Threads: the thread that calls serveMarrowOutput (the main thread in the program) is the only
// user of `source`; it waits on the manager's lock while the checker encodes, and nowhere else.

#include <functional>
#include <stop_token>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "channel_manager.h"

namespace vantrel::apmfeed {

// Serves `source` until `stop` is triggered; `print` writes whole lines to the diagnostic stream.
void serveMarrowOutput(MessageSource& source, ChannelManager& manager,
                       const std::function<void(std::string_view lines)>& print, logging::TaskLog& log,
                       std::stop_token stop = {});

} // namespace vantrel::apmfeed
