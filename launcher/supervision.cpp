/*
 * Starts modules as child processes, watches them, and restarts them or gives up when they end.
 * startEverySubprocess walks a module list and fills a table of path and pid through startProcess,
 * which also hands each child to a reaper task that waits for it. monitorSubprocesses then probes
 * the pids in ctx.state.pidMap, so that table has to be filled before the loop can watch anything.
 * The loop, the pauses and the reapers share keep_alive; turning it false ends the loop.
 */
#include "supervision.h"

#include <set>

#include <fmt/format.h>

#include "child_process.h"
#include "launcher_log.h"
#include "model_availability.h"
#include "os_error.h"
#include "redis_setup.h"
#include "shifts.h"
#include "status_writer.h"
#include "training.h"
#include "warden_link.h"

namespace vantrel::launcher {
namespace {

// The reaper task body: waits for the module and logs how it ended.
void waitForResources(LauncherContext& ctx, const std::shared_ptr<ChildProcess>& child,
                      const std::string& path) {
  ChildExit exit = child->wait();
  noteModuleEnded(ctx, path, child->pid(), exit);
  if (exit.success()) return;
  // A non-zero exit is normal while the launcher shuts down, since its modules are killed, so it
  // becomes an info line and not an error.
  if (!ctx.state.keep_alive) {
    ilog("Ending " + path, kInfo);
    return;
  }
  ilog("An error occured for file " + path + " with error: " + exit.errorOutput, kError);
  if (ctx.options.debug) {
    ctx.print("Error:  " + path + " " + exit.errorOutput);
    ilog("Error: " + path + exit.errorOutput, kError);
  }
}

// The name shown for a module: the part of its path between the first and second "/".
std::string shortName(const std::string& path) {
  // "lib/Kelp1" gives "Kelp1", "lib/a/b" gives "a", and a path without "/" gives an empty name.
  auto first = path.find('/');
  if (first == std::string::npos) return "";
  auto rest = path.substr(first + 1);
  return rest.substr(0, rest.find('/'));
}

// The shift change inside the supervision loop: all modules restart with the new shift's models.
Result<void> changeShift(LauncherContext& ctx) {
  // The old modules are killed first. Packing has to come before unpacking, because both shifts
  // use the same file names in data/models.
  killProcess(ctx, ctx.state.pidMap);
  packModels(ctx);
  unpackModels(ctx);
  if (!ctx.edition.AppPM) {
    if (auto chosen = modelAvailable(ctx); !chosen) return chosen;
  }
  auto table = trainingMode(ctx);
  if (!table) return table.error();
  // Replaces the whole table, so the killed pids and old companions are gone before the new starts
  // are added.
  ctx.state.pidMap = *table;
  if (auto started = startEverySubprocess(ctx, getSubprocesses(ctx), ctx.state.pidMap); !started)
    return started;
  // Stored last, so a change that failed on the way is not recorded as done.
  ctx.state.current_shift.store(ctx.state.Shift.loadOr());
  ctx.print("[*] Everything started.");
  ilog("Everything started", kInfo);
  return success();
}

} // namespace

std::vector<std::string> getSubprocesses(LauncherContext& ctx) {
  // The list depends on whether lib/Kelp2 is already in pidMap, so the table returned by
  // trainingMode must be stored there before this call.
  auto list = moduleListFor(ctx.edition, {.glimmerExporterMode = ctx.Param.Osric_Code.GlimmerExporterMode,
                                          .tableHasKelp2 = ctx.state.pidMap.contains("lib/Kelp2")});
  for (const auto& notice : list.notices) ctx.print(notice);
  return list.paths;
}

CommandLineInputs commandLineInputs(const LauncherContext& ctx) {
  CommandLineInputs in;
  in.apiKey = ctx.apiKey();
  in.redisPort = ctx.options.redis;
  in.networkEnabled = ctx.Param.Networking.Enabled;
  in.train = ctx.state.train.load();
  in.buildMode = ctx.state.Build_mode.load();
  in.firstEngine = ctx.state.firstEngine.load();
  in.autotuner = ctx.options.autotuner;
  in.console = ctx.options.console;
  in.consolePort = ctx.options.consolePort;
  in.crypto = ctx.options.crypto;
  return in;
}

Result<int> startProcess(LauncherContext& ctx, const std::string& path) {
  if (makesModuleExecutable(ctx.edition, path)) {
    if (auto made = makeExecutable(path); !made) {
      ilog(made.error().message(), kError);
      return made.error();
    }
  }
  const CommandLineInputs inputs = commandLineInputs(ctx);
  ModuleCommand command = moduleCommand(ctx.edition, path, inputs);
  // The flag goes down once a command has used it, even if the spawn below fails, so later
  // commands are built with firstEngine false.
  if (command.firstEngineUsed) ctx.state.firstEngine.store(false);
  if (ctx.options.debug) {
    ctx.print(path + " " + maskedArgumentList(command, inputs.apiKey));
    ilog(maskedCommandLine(command, inputs.apiKey), kInfo);
  }
  auto child = spawnChild(command.program, command.arguments, {.searchPath = command.searchPath});
  // A failed spawn is no error for the caller: the table gets 0, the probe finds no process there,
  // and an edition that restarts modules tries again on the next pass.
  if (!child) {
    ctx.print(child.error().message() + " ");
    ilog("Unable to start " + path + ": " + child.error().message(), kError);
    noteModuleStartFailed(ctx, path, child.error().message());
    return 0;
  }
  std::shared_ptr<ChildProcess> process = *child;
  // Noted before the reaper exists; a module that dies at once could otherwise have its end
  // recorded ahead of its start.
  noteModuleStarted(ctx, path, process->pid());
  // The task holds the process and the path by value, so they outlast this call and a later table
  // change. ctx is held by reference and must outlive the reapers.
  ctx.reapers.add("moduleReaper", [&ctx, process, path] { waitForResources(ctx, process, path); });
  return process->pid();
}

void checkWait(LauncherContext& ctx, const std::string& path) {
  // lib/Tessel never takes the usual pause: it waits its own time in the security edition without
  // APM and not at all elsewhere.
  if (path == "lib/Tessel") {
    if (!ctx.edition.APM && ctx.edition.Security) ctx.state.keep_alive.waitFor(ctx.pacing.tesselSecurityWait);
    return;
  }
  ctx.state.keep_alive.waitFor(ctx.pacing.moduleWait);
}

Result<void> startEverySubprocess(LauncherContext& ctx, const std::vector<std::string>& list,
                                  ProcessTable& table) {
  std::set<std::string> started;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Only endApplicationCalled cuts the list short. With keep_alive false the pauses end early,
    // but the modules still start.
    if (ctx.state.endApplicationCalled) break;
    const std::string& path = list[i];
    checkWait(ctx, path);
    ctx.state.keep_alive.waitFor(ctx.pacing.betweenStarts);
    auto pid = startProcess(ctx, path);
    if (!pid) return pid.error();
    // Only a repeat within this list counts. If lib/Marrow starts as pid 100 and again as 101, the
    // table holds 101 and 100 becomes a companion; a first start that failed with 0 is not kept.
    if (started.contains(path)) {
      // The second start of a path replaces the first in the table; the first stays killable.
      if (auto previous = table.find(path); previous && *previous > 0) table.addCompanion(*previous);
    }
    table.set(path, *pid);
    started.insert(path);
    ctx.console.setSpinnerText(fmt::format(" starting subprocess {}: {}", i, shortName(path)));
    ilog(fmt::format("starting subprocess {}", i), kInfo);
  }
  if (!ctx.edition.Glimmer) sendtoWarden(ctx, "update", table);
  return success();
}

int isAlive(LauncherContext& ctx, int pid) {
  // Callers must compare the result with -1 and not use it as a truth value: a dead module's pid
  // comes back unchanged, and that is 0 for one that never started.
  auto probe = probeProcess(pid);
  if (probe) return -1;
  if (ctx.options.debug)
    ctx.print(fmt::format("[!] process.Signal on pid {} returned: {}", pid, probe.error().message()));
  ilog("process signal error: " + probe.error().message(), kError);
  return pid;
}

Result<void> monitorSubprocesses(LauncherContext& ctx, const std::vector<std::string>& /*list*/) {
  auto& state = ctx.state;
  const bool restartsItself = ctx.edition.isDelivered();
  while (state.keep_alive) {
    // The private Redis server first: the modules can do nothing without it.
    superviseRedis(ctx);
    noteSupervisionPass(ctx);
    bool waited = false;
    for (const auto& [path, pid] : state.pidMap.entries()) {
      if (!state.keep_alive || state.endApplicationCalled) break;
      if (isAlive(ctx, pid) == -1) {
        // The shift is checked only at a live module. After a change the pass is broken off,
        // because the remaining entries hold pids that changeShift has killed.
        if (ctx.edition.APM && !ctx.edition.Security && checkShiftChange(ctx)) {
          if (auto changed = changeShift(ctx); !changed) return changed;
          waited = true;
          break;
        }
        // One pause per live module, so a pass grows with the table: six live modules at 20 ms
        // take about 120 ms.
        state.keep_alive.waitFor(ctx.pacing.afterLiveProbe);
        waited = true;
        continue;
      }
      if (restartsItself) {
        auto restarted = startProcess(ctx, path);
        // An error here means the file could not be made executable, and it ends supervision. A
        // failed spawn arrives as 0, is stored, and is retried on the next pass.
        if (!restarted) return restarted.error();
        state.pidMap.set(path, *restarted);
        ilog("Started process after failure " + path, kInfo);
        noteModuleRestarted(ctx, path);
        continue;
      }
      if (ctx.options.debug) ctx.print("Failed subprocess " + path);
      ilog("Failed subprocess " + path, kError);
      // Where modules are not restarted, a dead one is logged again on each pass. The Warden, or
      // any module in the Glimmer edition, ends the loop instead.
      if (path == "lib/Warden" || path == "lib\\Warden.exe" || ctx.edition.Glimmer) {
        state.keep_alive.store(false);
        break;
      }
    }
    // A pass that found no live module (all crashing, or an empty table) must not spin.
    if (!waited) state.keep_alive.waitFor(ctx.pacing.afterLiveProbe);
  }
  return success();
}

bool killProcessSyscall(LauncherContext& ctx, int pid) {
  auto killed = killProcessId(pid);
  if (killed) return true;
  if (ctx.options.debug) {
    ctx.print(killed.error().message());
    ilog(killed.error().message(), kError);
  }
  return false;
}

void killProcess(LauncherContext& ctx, const ProcessTable& table) {
  // Results are ignored on purpose of completeness: a pid that is already gone must not keep the
  // others from being killed.
  for (const auto& [path, pid] : table.entries()) killProcessSyscall(ctx, pid);
  for (int pid : table.companions()) killProcessSyscall(ctx, pid);
}

} // namespace vantrel::launcher
