#pragma once
// The status file data/status.json: what the launcher knows of the agent at its last supervision
// pass (its modules, the private Redis server, the version), for bin/status, monitoring scripts
// and the service unit's health check. It only reports what supervision already knows; nothing
// reads it back into the launcher.
//
// The file is replaced whole (a new file renamed over the old one), so a reader never sees half
// of it.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "util/error.h"

namespace vantrel::launcher::status {

struct ModuleStatus {
  std::string path;
  std::int64_t pid = 0;
  bool running = false;
  std::string started_at; // RFC 3339, UTC
  std::int64_t restarts = 0;
  std::string last_exit; // "exit status 1", "signal: killed"; empty before the first end
  std::string last_exit_at;
  std::vector<std::string> last_error_lines;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("path", &ModuleStatus::path), json::field("pid", &ModuleStatus::pid),
        json::field("running", &ModuleStatus::running), json::field("started_at", &ModuleStatus::started_at),
        json::field("restarts", &ModuleStatus::restarts), json::field("last_exit", &ModuleStatus::last_exit),
        json::field("last_exit_at", &ModuleStatus::last_exit_at),
        json::field("last_error_lines", &ModuleStatus::last_error_lines));
  }
};

struct RedisStatus {
  std::string port;
  bool reachable = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("port", &RedisStatus::port),
                           json::field("reachable", &RedisStatus::reachable));
  }
};

struct AgentStatus {
  std::string version;
  std::int64_t launcher_pid = 0;
  std::string launcher_started_at;
  std::string updated_at;
  std::int64_t updated_unix = 0; // seconds; a reader tells a stale file by it
  // "starting" until every module of the list was started, then "running"; "stopping" once the
  // shutdown began.
  std::string phase;
  RedisStatus redis;
  std::vector<ModuleStatus> modules;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("version", &AgentStatus::version),
        json::field("launcher_pid", &AgentStatus::launcher_pid),
        json::field("launcher_started_at", &AgentStatus::launcher_started_at),
        json::field("updated_at", &AgentStatus::updated_at),
        json::field("updated_unix", &AgentStatus::updated_unix), json::field("phase", &AgentStatus::phase),
        json::field("redis", &AgentStatus::redis), json::field("modules", &AgentStatus::modules));
  }
};

// Writes `status` to `path` whole: a temporary file beside it renamed over it (mode 0644).
Result<void> writeStatusFile(const std::string& path, const AgentStatus& status);
Result<AgentStatus> readStatusFile(const std::string& path);

} // namespace vantrel::launcher::status
