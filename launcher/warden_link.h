#pragma once
// The Warden link: reports of the process table on "module_status", and, in the editions with
// neither AppPM nor Glimmer, the Warden's orders on "Restart_module" (both through the secure bus).
//
// Threads: sendtoWarden is called from the main flow and from the order listener [wardenOrders].
// The listener writes the process table and keep_alive while the supervision loop on the main flow
// reads them; the table has its own lock, so each restart replaces one entry as one step.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "launcher_context.h"
#include "shared_constants.h"
#include "util/error.h"

namespace vantrel::launcher {

// {"messageType":<type>,"payload":{<path>:<pid>,...}} with keys in sorted order, no spaces.
std::string wardenReport(std::string_view messageType, const std::map<std::string, int>& table);
// Publishes one report; publishing errors are not reported.
void sendtoWarden(LauncherContext& ctx, std::string_view messageType, const ProcessTable& table);

// Acts on one order: "update_terminate" (the installation is being updated: the launcher ends and
// leaves the Warden running), "terminate" (the launcher ends), or a module path of the process
// table (that module starts again and a report follows). Anything else starts nothing. Fails only
// when the module cannot be made executable (fatal for the launcher, as for any start).
Result<void> obeyWarden(LauncherContext& ctx, const std::string& order);

// The listener body: `receive` returns the next order, deciphered. Returns once keep_alive is
// false; a failed receive is logged and retried after a pause.
void recieveWarden(LauncherContext& ctx, const std::function<Result<std::string>()>& receive);

} // namespace vantrel::launcher
