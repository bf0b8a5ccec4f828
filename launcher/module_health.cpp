#include "module_health.h"

#include <algorithm>

#include <fmt/format.h>

#include "launcher_constants.h"

namespace vantrel::launcher {
namespace {

std::string masked(std::string line, const std::string& secret) {
  if (secret.empty()) return line;
  for (auto at = line.find(secret); at != std::string::npos;
       at = line.find(secret, at + kSecretMask.size())) {
    line.replace(at, secret.size(), kSecretMask);
  }
  return line;
}

} // namespace

ModuleRecord& ModuleHealth::recordLocked(const std::string& path) {
  auto it =
      std::find_if(records_.begin(), records_.end(), [&](const ModuleRecord& r) { return r.path == path; });
  if (it != records_.end()) return *it;
  ModuleRecord record;
  record.path = path;
  records_.push_back(std::move(record));
  return records_.back();
}

void ModuleHealth::started(const std::string& path, int pid, HealthClock::time_point now) {
  MutexLock lock(mutex_);
  ModuleRecord& record = recordLocked(path);
  record.pid = pid;
  record.running = true;
  record.startedAt = now;
}

void ModuleHealth::startFailed(const std::string& path, const std::string& reason,
                               HealthClock::time_point now) {
  MutexLock lock(mutex_);
  ModuleRecord& record = recordLocked(path);
  record.pid = 0;
  record.running = false;
  record.lastExit = "could not start: " + reason;
  record.lastExitAt = now;
  record.lastErrorLines.clear();
}

void ModuleHealth::restarted(const std::string& path) {
  MutexLock lock(mutex_);
  ++recordLocked(path).restarts;
}

ModuleRecord ModuleHealth::ended(const std::string& path, int pid, const ChildExit& exit,
                                 const std::string& secret, HealthClock::time_point now) {
  MutexLock lock(mutex_);
  ModuleRecord& record = recordLocked(path);
  if (record.pid != pid) {
    // An earlier process of the path (the AI engine's first start): reported, not recorded.
    ModuleRecord other = record;
    other.pid = pid;
    other.running = false;
    other.lastExit = exit.describe();
    other.lastExitAt = now;
    other.lastErrorLines = lastLines(exit.errorOutput, kShownErrorLines, secret);
    return other;
  }
  record.running = false;
  record.lastExit = exit.describe();
  record.lastExitAt = now;
  record.lastErrorLines = lastLines(exit.errorOutput, kShownErrorLines, secret);
  return record;
}

std::vector<ModuleRecord> ModuleHealth::snapshot() const {
  MutexLock lock(mutex_);
  return records_;
}

ModuleHealth& moduleHealth() {
  static ModuleHealth health;
  return health;
}

std::vector<std::string> lastLines(std::string_view output, std::size_t count, const std::string& secret) {
  std::vector<std::string> lines;
  while (!output.empty() && lines.size() < count) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    const auto start = output.find_last_of('\n');
    std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
    output.remove_suffix(line.size());
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos)
      lines.push_back(masked(std::string(line), secret));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::string moduleEndLine(const ModuleRecord& record, int pid) {
  std::string line = fmt::format("{} (pid {}) ended with {} after {} restart{}", record.path, pid,
                                 record.lastExit, record.restarts, record.restarts == 1 ? "" : "s");
  if (record.lastErrorLines.empty()) return line + "; no error output";
  line += "; last lines of its error output: ";
  for (std::size_t i = 0; i < record.lastErrorLines.size(); ++i) {
    if (i > 0) line += " | ";
    line += record.lastErrorLines[i];
  }
  return line;
}

} // namespace vantrel::launcher
