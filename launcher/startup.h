#pragma once
// The launcher's entry: the start-up sequence, the signal handler, the shutdown sequence and the
// fatal start-up wait.
//
// Threads: the main flow runs the start-up sequence (training runs included) and then
// supervision. Every other thread is a task started through util/task.h (thread names in
// brackets): the signal task [signals], the shift listener [shiftListener], in the editions
// without AppPM the old-log cleaner [oldLogCleaner] and the Warden's order listener
// [wardenOrders], in the clustered editions the leader election [leaderElection] (with the
// ZooKeeper client's two threads of its own), one reaper per started process [moduleReaper,
// redisReaper, localUI] and the console spinner [spinner]. SIGINT and SIGTERM are blocked in every
// thread (blockStopSignals() before any thread exists) and taken by the signal task with sigwait;
// it runs the shutdown sequence. EndApplication runs at most once, whichever of the signal task,
// the Warden's listener (through keep_alive) and the main flow gets there first; once it began no
// module is started, and a main flow that ends meanwhile waits for it.
//
// Locks: the run state, the process table, the child registry, the console, the launcher log, the
// reaper list and the ZooKeeper session's event queue each have their own lock, and none of them
// is held while another is taken.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

// What the start-up needs from the secure bus and the option parser (wired in main).
struct StartupHooks {
  std::function<Result<void>(bool glimmer)> initializeBus; // Intialization
  std::function<Result<nlohmann::json>()> masterConfig;    // Get_master_config
  std::function<void(std::string_view name, std::string_view value)> setSharedOption;
  std::function<std::string()> deviceMac; // the MAC string the bus derived its key with
  std::string programPath;                // argv[0]
};

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts later.
void blockStopSignals();

// The agent-enable check: the exit status when the launcher must stop, nothing to go on.
std::optional<int> checkForDisableEnvVariable(Console& console);
// Parent of the folder holding the launcher's executable becomes the working directory.
Result<void> UpdateToExecutableParentDir(LauncherContext& ctx);
void displayProductInfo(LauncherContext& ctx);
void printLogo(LauncherContext& ctx);

// Loads Param, resolves Api_key_Flag and writes a key given from outside into config.json.
Result<void> readJson(LauncherContext& ctx, const StartupHooks& hooks);

void SetupCloseHandler(LauncherContext& ctx);
// The shutdown sequence; runs at most once; ends the process with status 0 unless debug is set.
void EndApplication(LauncherContext& ctx);
[[noreturn]] void requestRestart(LauncherContext& ctx, const Error& error, const std::string& tag);

// The whole program after option parsing; returns the exit status.
int runLauncher(LauncherContext& ctx, const StartupHooks& hooks);

} // namespace vantrel::launcher
