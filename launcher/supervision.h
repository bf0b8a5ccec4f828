#pragma once
// Module supervision: starting the edition's modules in their paced order, reaping them, probing
// them, restarting the ones that ended, and killing them.
//
// Threads: startEverySubprocess and monitorSubprocesses run on the main flow. Each started module
// gets a reaper task (LauncherContext::reapers) that waits for it, collects its error output and
// logs how it ended; it only reads keep_alive and the debug option. The signal task may run the
// shutdown sequence at any time: pauses end as soon as keep_alive turns false, and once the
// shutdown began no module is started any more.

#include <string>
#include <vector>

#include "launcher_context.h"
#include "module_list.h"
#include "util/error.h"

namespace vantrel::launcher {

// The module list of the build's edition and configuration (prints the list's notices).
std::vector<std::string> getSubprocesses(LauncherContext& ctx);
// The command-line inputs for a module start from the options, configuration and run state.
CommandLineInputs commandLineInputs(const LauncherContext& ctx);

// Starts one module and its reaper. Returns its process id, or 0 when it could not be started
// (logged; the supervision loop tries again). Fails only when an edition that makes modules
// executable cannot do so, which is fatal for the start-up.
Result<int> startProcess(LauncherContext& ctx, const std::string& path);
// Starts the list in order, paced, recording each process in `table`; a path that repeats keeps
// its earlier process as a companion of the table. Reports the table to the Warden at the end.
Result<void> startEverySubprocess(LauncherContext& ctx, const std::vector<std::string>& list,
                                  ProcessTable& table);
void checkWait(LauncherContext& ctx, const std::string& path);

// -1 when the process is alive, otherwise the pid itself.
int isAlive(LauncherContext& ctx, int pid);
// The supervision loop over the launcher-wide table; returns once keep_alive is false.
Result<void> monitorSubprocesses(LauncherContext& ctx, const std::vector<std::string>& list);
// SIGKILL to every process of the table and its companions.
void killProcess(LauncherContext& ctx, const ProcessTable& table);
bool killProcessSyscall(LauncherContext& ctx, int pid);

} // namespace vantrel::launcher
