#pragma once
// What the launcher has seen of each module's processes: when its current process started, how
// often supervision started it again, and how and why its last process ended. It feeds the line
// that says why a module ended and the status file (status_writer.h); supervision decides
// nothing by it.
//
// Threads: the main flow records starts and restarts, each reaper task [moduleReaper] the end of
// its process, the status writer reads snapshots. One lock guards the records; it is never held
// while another lock is taken.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "util/mutex.h"

namespace vantrel::launcher {

using HealthClock = std::chrono::system_clock;

// The last lines of a module's error output that the launcher shows (log line, status file).
inline constexpr std::size_t kShownErrorLines = 5;

struct ModuleRecord {
  std::string path;
  int pid = 0; // of the current (or last) process
  bool running = false;
  HealthClock::time_point startedAt{};
  int restarts = 0; // starts by supervision after the module ended
  // How the last process ended ("exit status 1", "signal: killed"), empty before the first end.
  std::string lastExit;
  HealthClock::time_point lastExitAt{};
  std::vector<std::string> lastErrorLines; // of that process, secrets masked
};

class ModuleHealth {
 public:
  // A process of `path` started. A path started twice in one list (the AI engine) keeps one
  // record, of its latest process.
  void started(const std::string& path, int pid, HealthClock::time_point now) EXCLUDES(mutex_);
  // A start of `path` failed (the program is missing, for example): it is down for that reason.
  void startFailed(const std::string& path, const std::string& reason, HealthClock::time_point now)
      EXCLUDES(mutex_);
  // Supervision started `path` again after it ended.
  void restarted(const std::string& path) EXCLUDES(mutex_);
  // Process `pid` of `path` ended. Returns the record as it now stands (an end of a process that
  // is not the record's current one changes nothing).
  ModuleRecord ended(const std::string& path, int pid, const ChildExit& exit, const std::string& secret,
                     HealthClock::time_point now) EXCLUDES(mutex_);
  // Every record, in the order of the modules' first starts.
  std::vector<ModuleRecord> snapshot() const EXCLUDES(mutex_);

 private:
  ModuleRecord& recordLocked(const std::string& path) REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::vector<ModuleRecord> records_ GUARDED_BY(mutex_);
};

// The launcher's one registry.
ModuleHealth& moduleHealth();

// The last `count` non-empty lines of `output`, with every occurrence of `secret` masked.
std::vector<std::string> lastLines(std::string_view output, std::size_t count, const std::string& secret);

// "lib/Osric2_Output (pid 812) ended with exit status 1 after 3 restarts; last lines of its error
// output: a | b", or "...; no error output".
std::string moduleEndLine(const ModuleRecord& record, int pid);

} // namespace vantrel::launcher
