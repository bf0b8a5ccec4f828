/*
 * Starts the modules an edition needs early, trains its models when that is wanted, and returns
 * the table of the modules it started. trainingMode chooses the path from the edition's flags, and
 * trainVision, trainModels or trainSecurity runs the training programs to their end before
 * executeMode clears Build_mode. Those programs are waited for right here and get neither a reaper
 * nor a table entry, while modules go through the supervision code and get both. The table is
 * local until it is returned, so the caller has to store it.
 */
#include "training.h"

#include <ctime>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "child_process.h"
#include "launcher_constants.h"
#include "launcher_log.h"
#include "supervision.h"

namespace vantrel::launcher {
namespace {

// A training program with the launcher's own standard output and error output.
Result<std::shared_ptr<ChildProcess>> startTraining(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    bool searchPath = false) {
  return spawnChild(program, arguments,
                    {.searchPath = searchPath, .discardOutput = false, .collectErrors = false});
}

// Waits for a started training program; a non-zero exit is the error ("exit status 3").
Result<void> waitForTraining(const std::shared_ptr<ChildProcess>& child) {
  ChildExit exit = child->wait();
  if (!exit.success()) return Error(exit.describe());
  return success();
}

Result<void> runTraining(const std::string& program, const std::vector<std::string>& arguments,
                         bool searchPath = false) {
  // Blocks until the program has ended. A program that cannot be spawned and one that exits
  // non-zero both come back as an error.
  auto child = startTraining(program, arguments, searchPath);
  if (!child) return child.error();
  return waitForTraining(*child);
}

// Starts a module into the table; only a module that cannot be made executable fails.
Result<void> startInto(LauncherContext& ctx, ProcessTable& table, const std::string& path) {
  auto pid = startProcess(ctx, path);
  if (!pid) return pid.error();
  // A module that could not be spawned is entered with pid 0, so supervision still knows its path.
  table.set(path, *pid);
  return success();
}

Result<void> startAllInto(LauncherContext& ctx, ProcessTable& table,
                          std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (auto started = startInto(ctx, table, path); !started) return started;
  }
  return success();
}

// Training done (after executeMode): the line, an empty one, the spinner again, the log line.
void announceTrainingComplete(LauncherContext& ctx) {
  ctx.print("Training complete!");
  ctx.print("");
  ctx.console.pauseSpinner(false);
  ilog("Training complete!", kInfo);
}

void set(LauncherContext& ctx, std::string_view key, std::string_view value) {
  // Without a set function on the bus this does nothing, and a failed write does not stop the
  // training.
  if (ctx.bus.set) (void)ctx.bus.set(key, value);
}

// The engine's and the analytics' training in the machine-intelligence, Rhosk and Glimmer editions.
Result<void> trainModels(LauncherContext& ctx, ProcessTable& table) {
  const Edition& e = ctx.edition;
  const std::string redis = "-redis=localhost:" + ctx.options.redis;
  const bool rootCause = ctx.state.RC_enabled && ctx.state.RootCause_train;
  if (!e.Glimmer) {
    // The list always has two places; the second is null when there is no root-cause training, and
    // then only lib/Marrow is made executable.
    for (const char* path : {"lib/Marrow", rootCause ? "lib/Tessel" : nullptr}) {
      if (path == nullptr) continue;
      if (auto made = makeExecutable(path); !made) {
        ilog(made.error().message(), kError);
        return made.error();
      }
    }
  }

  // Stays null when root-cause training is not wanted or could not be started; the wait further
  // down depends on that.
  std::shared_ptr<ChildProcess> analytics;
  if (rootCause) {
    std::vector<std::string> arguments = {"-train", redis};
    // Glimmer is tested first, so its arguments win if the Rhosk flag is set too.
    if (e.Glimmer) {
      arguments = {"-train", "-glimmer", "-crypto=" + std::string(kCryptoOffValue), redis};
    } else if (e.Rhosk) {
      arguments = {"-train", "-rhosk", redis};
    }
    // Started before the engine's training and waited for after it, so the two run side by side.
    auto started = spawnChild("lib/Tessel", arguments); // its output is discarded
    if (started) {
      analytics = *started;
    } else {
      ilog("Failed to start Analytics training :" + started.error().message(), kError);
    }
  }

  ctx.console.setSpinnerText(" ");
  ctx.console.pauseSpinner(true);
  if (e.Glimmer) {
    // Here the engine trains in the background while lib/Kelp2 and lib/Kelp1 start; the other
    // branch blocks until the engine is done.
    auto engine = startTraining("lib/Marrow", {"-train", "-crypto=" + std::string(kCryptoOffValue), redis});
    if (!engine) ilog("Failed to start Marrow training :" + engine.error().message(), kError);
    if (auto started = startInto(ctx, table, "lib/Kelp2"); !started) return started;
    ctx.state.keep_alive.waitFor(ctx.pacing.glimmerKelpGap);
    if (auto started = startInto(ctx, table, "lib/Kelp1"); !started) return started;
    // A failed spawn is turned into a failed training, so both cases leave through the same error
    // path.
    auto trained = engine ? waitForTraining(*engine) : Result<void>(engine.error());
    if (!trained) {
      ilog("Error training Engine " + trained.error().message(), kError);
      return Error::wrap("engine training: ", trained.error());
    }
  } else {
    std::vector<std::string> arguments = {"-train", redis};
    if (e.Rhosk) arguments = {"-train", "-rhosk", redis};
    if (auto trained = runTraining("lib/Marrow", arguments); !trained) {
      ctx.print("Training error! " + trained.error().message());
      ilog("Training error!" + trained.error().message(), kError);
      return Error::wrap("engine training: ", trained.error());
    }
  }

  // A root-cause program that could not start was only logged and is passed over here, but one
  // that started and exits non-zero fails the whole training.
  if (rootCause && analytics) {
    if (auto trained = waitForTraining(analytics); !trained) {
      ilog("Error training RootCause " + trained.error().message(), kError);
      return Error::wrap("root-cause training: ", trained.error());
    }
    ilog("Root Cause training complete", kInfo);
  }
  // Reached only when the training succeeded; after an error Build_mode keeps its value.
  executeMode(ctx);
  announceTrainingComplete(ctx);
  return success();
}

// The security edition's training: its health keys, its modules, then the engine.
Result<void> trainSecurity(LauncherContext& ctx, ProcessTable& table) {
  ctx.state.keep_alive.waitFor(ctx.pacing.securityTrainingSettle);
  set(ctx, kTalaKey, talaInstantText());
  set(ctx, "1_HS", "1");
  set(ctx, "2_HS", "1");
  set(ctx, "VANX", "");
  // Both ends are included and each index gets three keys, such as security_0_U, security_0_L and
  // security_0_R. The calls below cover 14 and 6 indexes, which makes 60 keys.
  auto bounds = [&](std::string_view prefix, int first, int last) {
    for (int i = first; i <= last; ++i) {
      set(ctx, fmt::format("{}_{}_U", prefix, i), "2");
      set(ctx, fmt::format("{}_{}_L", prefix, i), "0");
      set(ctx, fmt::format("{}_{}_R", prefix, i), "1");
    }
  };
  bounds("security", 0, 13);
  bounds("monitoring", 14, 19);
  set(ctx, "AI_nominal_R", "1");
  set(ctx, "AI_nominal_U", "2");
  set(ctx, "AI_nominal_L", "0");

  // Goes through the paced start, so the modules come up in this order and, outside Glimmer, the
  // Warden is sent the table.
  if (auto started = startEverySubprocess(
          ctx, {"lib/Brindle", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"}, table);
      !started) {
    return started;
  }
  ctx.console.setSpinnerText(" ");
  ctx.state.keep_alive.waitFor(ctx.pacing.securityModulesSettle);
  ctx.console.pauseSpinner(true);
  // runTraining spawns the program directly and, unlike startProcess, does not make it executable
  // first.
  if (auto made = makeExecutable("lib/Marrow"); !made) {
    ilog(made.error().message(), kError);
    return made.error();
  }
  ctx.print("Marrow starting training");
  ilog("Training started", kInfo);
  std::vector<std::string> arguments = {"-train", "-security"};
  if (ctx.Param.Networking.Enabled) arguments.emplace_back("-network");
  if (auto trained = runTraining("lib/Marrow", arguments); !trained) {
    ctx.print("Training error!");
    ilog(trained.error().message(), kError);
    return Error::wrap("engine training: ", trained.error());
  }
  executeMode(ctx);
  set(ctx, kHealthResetKey, "1");
  announceTrainingComplete(ctx);
  return success();
}

// The computer-vision edition: Kelp and the Warden, then the vision script's training.
Result<ProcessTable> trainVision(LauncherContext& ctx) {
  ProcessTable table;
  if (auto started = startInto(ctx, table, "lib/Kelp"); !started) return started.error();
  if (!ctx.edition.Glimmer) {
    if (auto started = startInto(ctx, table, "lib/Warden"); !started) return started.error();
  }
  if ((ctx.Param.ComputerVision.IsBuildModel || ctx.state.Build_mode) &&
      ctx.Param.Osric_Code.GlimmerExporterMode != 1) {
    // The last argument turns on the path search, because python3 is named without a folder while
    // the lib programs are not.
    if (auto trained = runTraining("python3", {"lib/dunmore.py", "--train"}, true); !trained) {
      return Error::wrap("computer-vision training (python3 lib/dunmore.py --train): ", trained.error());
    }
  }
  // Runs with or without a training, so Build_mode is off whenever this edition's path succeeds.
  executeMode(ctx);
  announceTrainingComplete(ctx);
  return table;
}

} // namespace

void executeMode(LauncherContext& ctx) {
  ctx.print("Execute Mode set");
  // trainingMode reads this flag again at a shift change; once it is cleared, only the
  // configuration can ask for another training.
  ctx.state.Build_mode.store(false);
}

std::string talaInstantText() {
  const std::time_t instant = 1257856852; // 2009-11-10 12:40:52 UTC
  std::tm local{};
  // The instant is fixed but the text follows the machine's time zone: under UTC it is "2009-11-10
  // 12:40:52.039812612 +0000 UTC". localtime_r fills a local buffer, so no other thread can
  // overwrite it.
  localtime_r(&instant, &local);
  char date[32];
  char zone[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z %Z", &local);
  return fmt::format("{}.039812612 {}", date, zone);
}

Result<ProcessTable> trainingMode(LauncherContext& ctx) {
  const Edition& e = ctx.edition;
  // Returns before the spinner starts and before the other edition flags are looked at.
  if (e.CV) return trainVision(ctx);

  ProcessTable table;
  // An edition with both APM and Security set is neither of these two: no module is started for it
  // here and nothing is trained.
  const bool machineIntelligence = e.APM && !e.Security && !e.Glimmer && !e.AppPM;
  const bool security = e.Security && !e.APM;
  if (machineIntelligence) {
    if (auto started = startAllInto(ctx, table, {"lib/Kelp1", "lib/Kelp2", "lib/Warden"}); !started)
      return started.error();
    if (ctx.options.debug) {
      ctx.print(fmt::format("Started Kelp1, Kelp2 with PID: {} {}", table.find("lib/Kelp1").value_or(0),
                            table.find("lib/Kelp2").value_or(0)));
    }
    // The three modules above were started with the earlier value; command lines built from here
    // on see train as false.
    ctx.state.train.store(false);
  } else if (security) {
    if (auto started = startInto(ctx, table, "lib/Kelp-code"); !started) return started.error();
    if (!e.Glimmer) {
      if (auto started = startInto(ctx, table, "lib/Warden"); !started) return started.error();
    }
  }
  ctx.console.startSpinner();

  // Either the configuration or Build_mode can ask for training, but exporter mode 1 and the AppPM
  // edition rule it out.
  const bool wanted = ctx.Param.AI_general.IsBuildModel || ctx.state.Build_mode;
  if (wanted && ctx.Param.Osric_Code.GlimmerExporterMode != 1 && !e.AppPM) {
    // Wider than machineIntelligence, since it lets Glimmer in; trainModels has its own branches
    // for that edition.
    if (e.APM && !e.Security) {
      if (auto trained = trainModels(ctx, table); !trained) return trained.error();
    } else if (security) {
      if (auto trained = trainSecurity(ctx, table); !trained) return trained.error();
    }
  }
  // Written here as well as in trainSecurity, so the keys are also set when the training was
  // skipped.
  if (security) {
    set(ctx, "AI_nominal_R", "1");
    set(ctx, "AI_nominal_U", "2");
    set(ctx, "AI_nominal_L", "0");
  }
  return table;
}

} // namespace vantrel::launcher
