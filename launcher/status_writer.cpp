/*
 * Records module events in the module registry and rewrites the whole status file after each one.
 * Every note function updates its record or flag first and then calls writeStatus, which builds a
 * fresh snapshot from the launcher context, the registry and the two flags kept here. The flags
 * are atomic because a reaper task may build a snapshot while the main flow sets them.
 */
#include "status_writer.h"

#include <unistd.h>

#include <atomic>

#include "launcher_constants.h"
#include "launcher_log.h"
#include "module_health.h"
#include "platform/redis_client.h"
#include "status/status_file.h"
#include "util/mutex.h"
#include "util/time_text.h"

namespace vantrel::launcher {
namespace {

const HealthClock::time_point launcherStartedAt = HealthClock::now();

Mutex writeMutex;
std::atomic<bool> redisReachable{false};
std::atomic<bool> supervising{false}; // every module of the list was started

std::string timeText(HealthClock::time_point time) {
  // A default time_point means "has not happened", so a module that never ended gets an empty text
  // and not a date in 1970.
  return time == HealthClock::time_point{} ? std::string() : text::rfc3339Utc(time);
}

status::AgentStatus currentStatus(const LauncherContext& ctx) {
  status::AgentStatus agent;
  agent.version = std::string(version);
  agent.launcher_pid = ::getpid();
  agent.launcher_started_at = timeText(launcherStartedAt);
  const auto now = HealthClock::now();
  agent.updated_at = timeText(now);
  agent.updated_unix = text::toUnixSeconds(now);
  // Stopping is tested first, so it wins even though supervising stays true once set. judge
  // compares these exact words.
  agent.phase = !ctx.state.keep_alive || ctx.state.endApplicationCalled ? "stopping"
                : supervising                                           ? "running"
                                                                        : "starting";
  agent.redis.port = ctx.options.redis;
  agent.redis.reachable = redisReachable;
  for (const auto& record : moduleHealth().snapshot()) {
    agent.modules.push_back(status::ModuleStatus{.path = record.path,
                                                 .pid = record.pid,
                                                 .running = record.running,
                                                 .started_at = timeText(record.startedAt),
                                                 .restarts = record.restarts,
                                                 .last_exit = record.lastExit,
                                                 .last_exit_at = timeText(record.lastExitAt),
                                                 .last_error_lines = record.lastErrorLines});
  }
  return agent;
}

void writeStatus(const LauncherContext& ctx) {
  // The snapshot is taken under the lock too. Taken outside, an older one could be written after a
  // newer one and stay in the file.
  MutexLock lock(writeMutex);
  // A failure is not worth a log line per pass: data/ was proven writable at start-up, and
  // bin/status tells a file that stopped changing.
  (void)status::writeStatusFile(std::string(kStatusPath), currentStatus(ctx));
}

} // namespace

void noteModuleStarted(LauncherContext& ctx, const std::string& path, int pid) {
  moduleHealth().started(path, pid, HealthClock::now());
  writeStatus(ctx);
}

void noteModuleStartFailed(LauncherContext& ctx, const std::string& path, const std::string& reason) {
  moduleHealth().startFailed(path, reason, HealthClock::now());
  writeStatus(ctx);
}

void noteModuleRestarted(LauncherContext& ctx, const std::string& path) {
  moduleHealth().restarted(path);
  writeStatus(ctx);
}

void noteModuleEnded(LauncherContext& ctx, const std::string& path, int pid, const ChildExit& exit) {
  // One path can have two processes, as lib/Marrow does, so the pid goes along with the path.
  const ModuleRecord record = moduleHealth().ended(path, pid, exit, ctx.apiKey(), HealthClock::now());
  // Ends are expected during a shutdown and get no error line, but the status is still written.
  if (ctx.state.keep_alive && !ctx.state.endApplicationCalled) ilog(moduleEndLine(record, pid), kError);
  writeStatus(ctx);
}

void noteSupervisionPass(LauncherContext& ctx) {
  supervising = true;
  // A missing client counts as not reachable. Writes between two passes reuse this answer and do
  // not ping.
  redisReachable = ctx.redis && ctx.redis->ping();
  writeStatus(ctx);
}

} // namespace vantrel::launcher
