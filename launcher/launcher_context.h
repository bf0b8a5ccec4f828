#pragma once
// Everything the launcher's parts share: the edition, the options, the pacing of starts and
// probes, the run state, the configuration view, the console, the Redis client and the bus.
//
// Threads: built on the main flow before any task starts. Afterwards the options, pacing,
// configuration and hooks are only read; the run state and the console are safe for concurrent
// use; the Redis client is safe for concurrent use and replaced only during start-up.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config_view.h"
#include "console.h"
#include "edition.h"
#include "run_state.h"
#include "shared_constants.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::platform {
class RedisClient;
}

namespace vantrel::launcher {

struct LauncherOptions {
  bool debug = false;
  std::string redis = std::to_string(kBusPort);
  std::string autotuner{};
  std::string javapath = "java";
  bool console = false;
  std::string consolePort = "8989";
  bool disableConfigUpdates = false;
  // Shared options of every program (owned by the secure bus).
  std::string apiKeyOption{}; // VANX_API_KEY
  std::string crypto = "None";
};

// Waits of the start-up and supervision; tests shorten them.
struct Pacing {
  std::chrono::milliseconds moduleWait{1000};             // before each module's start
  std::chrono::milliseconds tesselSecurityWait{10000};    // before Tessel in the security edition
  std::chrono::milliseconds betweenStarts{2000};          // after that wait
  std::chrono::milliseconds afterLiveProbe{2000};         // after each live module in a pass
  std::chrono::milliseconds beforeModules{2000};          // before the module list starts
  std::chrono::milliseconds redisStart{1000};             // between starting Redis and probing it
  std::chrono::milliseconds shiftSettle{3000};            // listener pause after a shift change
  std::chrono::milliseconds fatalRepeat{60000};           // repeat of the fatal start-up log line
  std::chrono::milliseconds glimmerKelpGap{1000};         // between Kelp2 and Kelp1 in Glimmer training
  std::chrono::milliseconds glimmerTalaWait{2000};        // after the Glimmer modules, before its key
  std::chrono::milliseconds securityTrainingSettle{3000}; // before the security edition's training
  std::chrono::milliseconds securityModulesSettle{4000};  // its modules, before the engine trains
};

// The secure bus as the launcher uses it, with the launcher's Redis client and cipher routines.
struct BusOperations {
  std::function<Result<void>(std::string_view key, std::string_view value)> set;
  std::function<Result<void>(std::string_view channel, std::string_view message)> publish;
};

// Reaper tasks: one per started process (each module, the Redis server), each waiting for its
// process to end; finished ones are joined and dropped as new ones come. Any thread.
class ReaperTasks {
 public:
  ~ReaperTasks() { joinAll(); }
  // Starts `body` once as the task `name`. A body that throws is logged and not run again: its
  // process has already been waited for.
  void add(std::string name, std::function<void()> body) EXCLUDES(mutex_);
  void joinAll() EXCLUDES(mutex_);

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  Mutex mutex_;
  std::vector<Task> tasks_ GUARDED_BY(mutex_);
};

struct LauncherContext {
  Edition edition = kDeliveredEdition; // main sets the executable's own
  LauncherOptions options{};
  Pacing pacing{};
  RunState& state;
  Console& console;
  mainjason Param{};
  BusOperations bus{};
  std::shared_ptr<platform::RedisClient> redis{};
  // The private Redis server: whether the launcher started it (then supervision starts it again
  // when it stops answering) and whether the last probe found it silent. Main flow only.
  bool startedRedis = false;
  bool redisSilent = false;
  ReaperTasks reapers{};

  // One line on standard output.
  void print(std::string_view line) { console.println(line); }
  // The API key handed to modules: the resolved key, or the configuration's.
  std::string apiKey() const;
};

} // namespace vantrel::launcher
