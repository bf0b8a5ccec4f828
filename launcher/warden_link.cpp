#include "warden_link.h"

#include "child_process.h"
#include "json/writer.h"
#include "launcher_constants.h"
#include "launcher_log.h"
#include "supervision.h"
#include "util/quote.h"

namespace vantrel::launcher {
namespace {

// How much of an order that names no module the log shows.
constexpr std::size_t kShownOrderBytes = 80;

std::string shownOrder(std::string_view order) {
  if (order.size() <= kShownOrderBytes) return text::quote(order);
  return text::quote(order.substr(0, kShownOrderBytes)) + " (" + std::to_string(order.size()) + " bytes)";
}

} // namespace

std::string wardenReport(std::string_view messageType, const std::map<std::string, int>& table) {
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  writer.key("messageType");
  writer.string(messageType);
  writer.key("payload");
  writer.beginObject();
  for (const auto& [path, pid] : table) {
    writer.key(path);
    writer.integer(pid);
  }
  writer.endObject();
  writer.endObject();
  return out;
}

void sendtoWarden(LauncherContext& ctx, std::string_view messageType, const ProcessTable& table) {
  // Without a publish function the report is dropped silently.
  if (!ctx.bus.publish) return;
  (void)ctx.bus.publish(kModuleStatusChannel, wardenReport(messageType, table.entries()));
}

Result<void> obeyWarden(LauncherContext& ctx, const std::string& order) {
  auto& state = ctx.state;
  if (order == kUpdateTerminateOrder) {
    ilog("Ending due to package update", kInfo);
    // The update goes on under the Warden: the shutdown sequence must not kill it.
    if (auto warden = state.pidMap.find("lib/Warden"); warden && *warden > 0) releaseChild(*warden);
    state.pidMap.erase("lib/Warden");
    state.keep_alive.store(false);
    return success();
  }
  if (order == kTerminateOrder) {
    ilog("Ending due to modules continuously terminatinig", kError);
    state.keep_alive.store(false);
    return success();
  }
  auto previous = state.pidMap.find(order);
  if (!previous) {
    // Only paths of the table are ever started, so no order can run anything else.
    ilog("Warden order ignored, no module of the process table: " + shownOrder(order), kInfo);
    return success();
  }
  ilog("Restarting module: " + order, kInfo);
  // A module that still runs is stopped first, so that it never runs twice.
  if (*previous > 0 && probeProcess(*previous)) (void)killProcessId(*previous);
  auto pid = startProcess(ctx, order);
  if (!pid) return pid.error();
  state.pidMap.set(order, *pid);
  sendtoWarden(ctx, "update", state.pidMap);
  return success();
}

void recieveWarden(LauncherContext& ctx, const std::function<Result<std::string>()>& receive) {
  auto& state = ctx.state;
  while (state.keep_alive) {
    auto order = receive();
    if (!state.keep_alive) return;
    if (!order) {
      ilog(order.error().message() + " recieveWarden", kError);
      // A server that went away fails every receive at once; do not spin on it.
      state.keep_alive.waitFor(ctx.pacing.redisStart);
      continue;
    }
    if (auto obeyed = obeyWarden(ctx, *order); !obeyed) {
      // Like a failed start on the main flow: the launcher cannot go on.
      ilog("Warden order " + shownOrder(*order) + " failed: " + obeyed.error().message(), kError);
      state.keep_alive.store(false);
      return;
    }
  }
}

} // namespace vantrel::launcher
