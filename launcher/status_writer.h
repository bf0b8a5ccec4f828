#pragma once
// Keeps the status file data/status.json (status/status_file.h) and the line that says why a
// module ended. Supervision calls these at the moments it already has: a module started, started
// again, ended; a supervision pass began. They record and report only; they decide nothing.
//
// Threads: the main flow (starts, passes) and the reaper tasks [moduleReaper] (ends) call them.
// One lock serialises the file's writes; it is taken after the module registry's lock has been
// let go (ModuleHealth never calls out), and no other lock is held under it.

#include <string>

#include "child_process.h"
#include "launcher_context.h"

namespace vantrel::launcher {

void noteModuleStarted(LauncherContext& ctx, const std::string& path, int pid);
void noteModuleStartFailed(LauncherContext& ctx, const std::string& path, const std::string& reason);
void noteModuleRestarted(LauncherContext& ctx, const std::string& path);
// Records the end and, unless the launcher is stopping, logs how the module ended with the last
// lines of its error output.
void noteModuleEnded(LauncherContext& ctx, const std::string& path, int pid, const ChildExit& exit);
// Probes the private Redis server (the main flow's client) and writes the file.
void noteSupervisionPass(LauncherContext& ctx);

} // namespace vantrel::launcher
