#pragma once
// Reports of the process table to the Warden on "module_status" through the secure bus.

#include <map>
#include <string>
#include <string_view>

#include "launcher_context.h"
#include "shared_constants.h"

namespace vantrel::launcher {

// {"messageType":<type>,"payload":{<path>:<pid>,...}} with keys in sorted order, no spaces.
std::string wardenReport(std::string_view messageType, const std::map<std::string, int>& table);
// Publishes one report; publishing errors are not reported.
void sendtoWarden(LauncherContext& ctx, std::string_view messageType, const ProcessTable& table);

} // namespace vantrel::launcher
