#pragma once
// What bin/status makes of the status file: a verdict (is everything up?) and the table it prints.

#include <cstdint>
#include <string>
#include <vector>

#include "status/status_file.h"

namespace vantrel::launcher::status {

// A status file older than this is stale: its launcher stopped writing (a pass takes about two
// seconds per running module).
inline constexpr std::int64_t kStaleAfterSeconds = 60;

struct Verdict {
  bool healthy = false;
  std::vector<std::string> problems; // one line each, in the table's order
};

// `launcherAlive`: the process of launcher_pid still exists.
Verdict judge(const AgentStatus& status, std::int64_t nowUnix, bool launcherAlive);

// The status as a table for an operator, ending with the verdict.
std::string renderStatus(const AgentStatus& status, const Verdict& verdict, std::int64_t nowUnix);

} // namespace vantrel::launcher::status
