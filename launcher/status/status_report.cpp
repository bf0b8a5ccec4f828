/*
 * Turns a status snapshot into a list of problems and then into text for an operator. judge holds
 * the snapshot against the caller's clock and process check and collects one sentence per problem;
 * renderStatus prints the table from the same snapshot and appends the verdict it is handed,
 * without judging again. Neither reads a clock or a process, so both need the same nowUnix for
 * their ages to agree.
 */
#include "status/status_report.h"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::launcher::status {

Verdict judge(const AgentStatus& status, std::int64_t nowUnix, bool launcherAlive) {
  Verdict verdict;
  auto& problems = verdict.problems;
  const std::int64_t age = nowUnix - status.updated_unix;
  // A dead launcher suppresses the stale message, since its file grows old anyway. The limit is
  // exclusive: an age of 60 s passes and 61 s is reported.
  if (!launcherAlive) {
    problems.push_back(fmt::format("the launcher (pid {}) is not running", status.launcher_pid));
  } else if (age > kStaleAfterSeconds) {
    problems.push_back(
        fmt::format("the launcher (pid {}) has not updated its status for {} s", status.launcher_pid, age));
  }
  if (status.phase == "starting") problems.push_back("the agent is still starting its modules");
  if (status.phase == "stopping") problems.push_back("the agent is stopping");
  if (!status.redis.reachable) {
    problems.push_back(fmt::format("the private Redis server on port {} does not answer", status.redis.port));
  }
  for (const auto& module : status.modules) {
    if (module.running) continue;
    problems.push_back(fmt::format("{} is down{}", module.path,
                                   module.last_exit.empty() ? "" : " (" + module.last_exit + ")"));
  }
  // Without this an empty list would pass the loop above with no problem and count as healthy.
  if (status.modules.empty()) problems.push_back("no module has been started");
  verdict.healthy = problems.empty();
  return verdict;
}

std::string renderStatus(const AgentStatus& status, const Verdict& verdict, std::int64_t nowUnix) {
  // The age is clamped, so a status stamped later than nowUnix shows "0 s ago" and not a negative
  // number.
  std::string out =
      fmt::format("Vantrel APM agent {}: launcher pid {}, up since {}; status of {} ({} s ago)\n",
                  status.version, status.launcher_pid, status.launcher_started_at, status.updated_at,
                  std::max<std::int64_t>(0, nowUnix - status.updated_unix));
  out += fmt::format("Redis 127.0.0.1:{}: {}\n\n", status.redis.port,
                     status.redis.reachable ? "answers" : "DOES NOT ANSWER");
  // The length of "MODULE", so the header fits when the paths are shorter.
  std::size_t width = 6;
  for (const auto& module : status.modules) width = std::max(width, module.path.size());
  out += fmt::format("{:<{}}  {:>7}  {:<7}  {:<20}  {:>8}  {}\n", "MODULE", width, "PID", "STATE", "SINCE",
                     "RESTARTS", "LAST EXIT");
  for (const auto& module : status.modules) {
    out += fmt::format("{:<{}}  {:>7}  {:<7}  {:<20}  {:>8}  {}\n", module.path, width, module.pid,
                       module.running ? "up" : "DOWN", module.started_at, module.restarts,
                       module.last_exit.empty() ? "-" : module.last_exit + " at " + module.last_exit_at);
    // A module that was restarted keeps showing its error lines though it is up again.
    if (!module.last_error_lines.empty() && (!module.running || module.restarts > 0)) {
      for (const auto& line : module.last_error_lines)
        out += fmt::format("{:<{}}    | {}\n", "", width, line);
    }
  }
  out += "\n";
  if (verdict.healthy) {
    out += "Healthy: every module is up and Redis answers.\n";
  } else {
    out += "NOT HEALTHY:\n";
    for (const auto& problem : verdict.problems) out += "  - " + problem + "\n";
  }
  return out;
}

} // namespace vantrel::launcher::status
