#include "startup.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "SafeRedis_Core/bus_operations.h"
#include "child_process.h"
#include "config_update.h"
#include "launcher_constants.h"
#include "launcher_log.h"
#include "leader_election.h"
#include "local_ui.h"
#include "model_availability.h"
#include "platform/redis_client.h"
#include "redis_setup.h"
#include "shifts.h"
#include "startup_checks.h"
#include "supervision.h"
#include "training.h"
#include "util/ascii.h"
#include "util/mutex.h"
#include "util/task.h"
#include "warden_link.h"

namespace vantrel::launcher {
namespace {

// The product name of the edition, empty when the switches name none.
std::string productName(const Edition& e) {
  if (e.Security && !e.APM) return "Security Monitoring";
  if (!e.APM) return e.CV ? "Vision Intelligence" : "";
  // With both Security and APM there is no product name. Below, Glimmer is tested before AppPM, so
  // an edition with both is "Glimmer Studio".
  if (e.Security) return "";
  if (e.Glimmer) return "Glimmer Studio";
  if (e.AppPM) return "Application Performance Monitoring";
  if (e.Rhosk) return "Network Quality of Service";
  return "Machine Intelligence";
}

// Flushes the C streams and leaves without running static destructors, because other tasks may
// still be using those objects.
[[noreturn]] void endProcess(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

// Stop signals taken by the signal task, in one place.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The listener tasks of the start-up, and how to end their blocked receives.
struct BackgroundTasks {
  std::vector<std::jthread> threads;
  std::vector<std::function<void()>> closers;

  // Closes the subscriptions, then stops and joins the tasks.
  void end() {
    for (auto& close : closers) close();
    for (auto& thread : threads) thread.request_stop();
    threads.clear();
  }
};

// The launcher's part of the start-up after the options, and supervision.
Result<void> mainFlow(LauncherContext& ctx, const StartupHooks& hooks, BackgroundTasks& tasks) {
  const Edition& e = ctx.edition;
  auto& state = ctx.state;
  // setEnvironment
  SetupCloseHandler(ctx);
  displayProductInfo(ctx);
  auto javaChecked = checkPrerequisite(ctx);
  if (!javaChecked) return javaChecked.error();
  if (!*javaChecked) return success(); // the shutdown sequence ran
  if (auto read = readJson(ctx, hooks); !read) return read;
  ilog("Vantrel Starting", kInfo);
  if (e.isDelivered()) {
    if (auto refused = checkBusPort(ctx)) endProcess(refuseStart(*refused));
  }
  if (auto redis = setupRedis(ctx, 0, 10); !redis) {
    ilog("Redis setup failed: " + redis.error().message(), kError);
    requestRestart(ctx, redis.error(), "Redis setup failed");
  }

  if (hooks.initializeBus) {
    if (auto bus = hooks.initializeBus(e.Glimmer); !bus) return Error::wrap("secure bus: ", bus.error());
  }

  // postRedisSetup
  if (e.APM || e.Security) launchLocalUI(ctx);
  if (e.APM && e.AppPM) {
    if (e.LOCAL_ONLY) {
      if (ctx.bus.set) (void)ctx.bus.set(kLeaderStatusKey, kLeaderRole);
    } else {
      tasks.threads.push_back(
          startTask("leaderElection", launcherTaskLog(),
                    [&ctx, settings = ElectionSettings{.endpoint = ctx.Param.zookeeper.endpoint}] {
                      zookeeper(ctx, settings);
                    }));
    }
  }
  if (e.APM && !e.Security) unpackModels(ctx);
  if (!e.AppPM) {
    if (auto chosen = modelAvailable(ctx); !chosen) return chosen;
  }
  if (ctx.options.debug && !e.AppPM && !e.LOCAL_ONLY && hooks.deviceMac) {
    const std::string line = "DeviceID: " + hooks.deviceMac();
    ilog(line, kInfo);
    ctx.print(line);
  }
  if (!e.Glimmer && !e.AppPM) {
    tasks.threads.push_back(startTask("oldLogCleaner", launcherTaskLog(),
                                      [](std::stop_token stop) { delOldLogs(std::move(stop)); }));
    if (ctx.redis) {
      auto orders = std::make_shared<safe_redis::BusSubscription>();
      safe_redis::Subscribe(kRestartModuleChannel, *ctx.redis, *orders);
      tasks.closers.push_back([orders] { orders->close(); });
      tasks.threads.push_back(startTask("wardenOrders", launcherTaskLog(), [&ctx, orders] {
        recieveWarden(ctx, [&orders] { return safe_redis::Subscriber(safe_redis::Custom_decrypt, *orders); });
      }));
    }
  }
  if (e.APM && !e.Security && !e.Glimmer && ctx.redis) {
    auto subscription = std::make_shared<platform::RedisSubscription>(
        ctx.redis->options(), std::vector<std::string>{std::string(kShiftChannel)});
    tasks.closers.push_back([subscription] { subscription->close(); });
    tasks.threads.push_back(startTask("shiftListener", launcherTaskLog(), [&ctx, subscription] {
      subscribeShift(ctx, [&subscription]() -> Result<std::string> {
        auto message = subscription->receive();
        if (!message) return message.error();
        return std::move(message->payload);
      });
    }));
  }

  auto trained = trainingMode(ctx);
  if (!trained) return trained.error();
  state.pidMap = *trained;
  if (!e.Glimmer) sendtoWarden(ctx, "update", state.pidMap);
  ctx.console.setSpinnerText(" Initializing");
  if (!e.Glimmer) state.keep_alive.waitFor(ctx.pacing.beforeModules);

  auto list = getSubprocesses(ctx);
  if ((e.CV && !e.APM && !e.Security) || (e.APM && !e.Security)) {
    if (auto started = startEverySubprocess(ctx, list, state.pidMap); !started) return started;
    if (e.APM && e.Glimmer) {
      state.keep_alive.waitFor(ctx.pacing.glimmerTalaWait);
      if (ctx.bus.set) (void)ctx.bus.set(kTalaKey, talaInstantText());
    }
  } else if (e.Security && !e.APM) {
    if (state.pidMap.size() > 3) {
      auto pid = startProcess(ctx, "lib/Marrow");
      if (!pid) return pid.error();
      state.pidMap.set("lib/Marrow", *pid);
    } else if (auto started = startEverySubprocess(ctx, list, state.pidMap); !started) {
      return started;
    }
  }
  if (!e.Glimmer) sendtoWarden(ctx, "update", state.pidMap);
  ctx.console.setSpinnerText(" Everything started");
  ilog("Everything started", kInfo);
  if (auto supervised = monitorSubprocesses(ctx, list); !supervised) return supervised;
  EndApplication(ctx);
  return success();
}

} // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  // The signal task's sigwait needs both signals blocked; otherwise their default action would end
  // the process without the shutdown sequence.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<int> checkForDisableEnvVariable(Console& console) {
  const char* value = std::getenv(std::string(kEnableVariable).c_str()); // NOLINT(concurrency-mt-unsafe)
  // Both an unset variable and "false" in any letter case stop the launcher with status 0. Any
  // other value, even an empty one, lets it go on.
  if (value == nullptr) {
    console.println(fmt::format("Stopping Vantrel AM Agent. Not Found {}", kEnableVariable));
    return 0;
  }
  if (text::equalsIgnoreCase(value, "false")) {
    console.println(
        fmt::format("Stopping Vantrel AM Agent. Found {} exists with value: ({} )", kEnableVariable, value));
    return 0;
  }
  return std::nullopt;
}

Result<void> UpdateToExecutableParentDir(LauncherContext& ctx) {
  if (ctx.options.debug) ctx.print("Updating agent working path");
  std::error_code error;
  // The kernel's link names the running binary, so the result does not depend on how the program
  // was called.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error::wrap("failed to get executable path: ", Error(error.message()));
  // Two levels up: /opt/agent/bin/launcher gives /opt/agent.
  auto dir = executable.parent_path().parent_path();
  std::filesystem::current_path(dir, error);
  if (error) {
    return Error::wrap(fmt::format("failed to change working directory to {}: ", dir.string()),
                       Error(error.message()));
  }
  if (ctx.options.debug) ctx.print("Agent Working Dir Path - " + dir.string());
  return success();
}

void displayProductInfo(LauncherContext& ctx) {
  const Edition& e = ctx.edition;
  std::string product = productName(e);
  if (product.empty()) return;
  ctx.print(fmt::format("{} v{}", product, version));
  // This edition shows its name on the console but writes no release line to the log.
  if (e.Glimmer && e.APM && !e.Security) return;
  ilog(fmt::format("Vantrel {} v{} - Release linux amd64", product, version), kAlert);
}

void printLogo(LauncherContext& ctx) {
  static constexpr std::string_view kLogo[] = {
      R"( __      __     _   _ _______ _____  ______ _      _______ __  __ )",
      R"( \ \    / /\   | \ | |__   __|  __ \|  ____| |    |__   __|  \/  |)",
      R"(  \ \  / /  \  |  \| |  | |  | |__) | |__  | |       | |  | \  / |)",
      R"(   \ \/ / /\ \ | . ` |  | |  |  _  /|  __| | |       | |  | |\/| |)",
      R"(    \  / ____ \| |\  |  | |  | | \ \| |____| |____   | |  | |  | |)",
      R"(     \/_/    \_\_| \_|  |_|  |_|  \_\______|______|  |_|  |_|  |_|)",
  };
  for (auto line : kLogo) ctx.print(line);
}

Result<void> readJson(LauncherContext& ctx, const StartupHooks& hooks) {
  // The loader writes to a buffer, and its lines are then passed on through the console one at a
  // time.
  std::ostringstream printed;
  ctx.Param = loadConfigView(ctx.edition, ctx.options.debug, printed);
  std::istringstream lines(printed.str());
  for (std::string line; std::getline(lines, line);) ctx.print(line);
  const char* fromEnvironment = std::getenv("VANX_API_KEY"); // NOLINT(concurrency-mt-unsafe): main flow
  // An unset variable becomes an empty string, since a std::string must not be built from a null
  // pointer.
  std::string key = resolveApiKey(ctx.state.Api_key_Flag.loadOr(), fromEnvironment ? fromEnvironment : "",
                                  ctx.options.apiKeyOption);
  ctx.state.Api_key_Flag.store(key);
  // Without a key there is nothing to store, and config.json stays untouched.
  if (key.empty() || !hooks.masterConfig) return success();
  auto master = hooks.masterConfig();
  if (!master) return Error::wrap("reading config.json to store the API key: ", master.error());
  return writeApiKeyBack(*master, key);
}

void SetupCloseHandler(LauncherContext& ctx) {
  if (ctx.options.debug) {
    ctx.print("Closehandler set");
    ilog("Closehandler set", kInfo);
  }
  // Detached: it ends the process, or returns once the shutdown sequence ran (debug mode).
  startTask("signals", launcherTaskLog(), [&ctx] {
    sigset_t set = stopSignals();
    int received = 0;
    // sigwait returns 0 once it has taken a signal and an error number otherwise, so failures are
    // retried.
    while (sigwait(&set, &received) != 0) {
    }
    ctx.print("");
    ctx.print("[!] Ctrl + C captured. Exiting program");
    ilog("Ctrl + C captured. Exiting program", kError);
    // Cleared before the shutdown starts, so pauses in other tasks end right away.
    ctx.state.keep_alive.store(false);
    EndApplication(ctx);
    // Later signals stay blocked and pending: the sequence never runs twice.
  }).detach();
}

namespace {
// The shutdown sequence finished (debug mode, where it returns): later callers wait for it, so
// that no caller goes on, or ends the process, while another task is still shutting down.
Mutex shutdownMutex;
std::condition_variable shutdownDone;
bool shutdownFinished GUARDED_BY(shutdownMutex) = false;
} // namespace

void EndApplication(LauncherContext& ctx) {
  if (ctx.state.endApplicationCalled.exchange(true)) {
    MutexLock lock(shutdownMutex);
    shutdownDone.wait(lock.native(), []() REQUIRES(shutdownMutex) { return shutdownFinished; });
    return;
  }
  ctx.console.stopSpinner();
  ctx.state.keep_alive.store(false);
  stopStartingChildren();
  killProcess(ctx, ctx.state.pidMap);
  killAllChildren(); // a module started a moment before the table recorded it
  ilog("Terminating modules", kInfo);
  if (ctx.edition.APM && !ctx.edition.Security) packModels(ctx);
  killLocalUI(ctx);
  if (ctx.redis) (void)ctx.redis->command({"SHUTDOWN"});
  ilog("Vantrel ended", kAlert);
  ctx.print("[*] Vantrel ended");
  if (!ctx.options.debug) endProcess(0);
  {
    MutexLock lock(shutdownMutex);
    shutdownFinished = true;
  }
  shutdownDone.notify_all();
}

void requestRestart(LauncherContext& ctx, const Error& error, const std::string& tag) {
  // Issues no restart itself: it keeps the process alive and repeats the log entry after each
  // fatalRepeat pause until a shutdown has begun.
  while (true) {
    ilog("Vantrel Agent failed while performing following flow (" + tag + ") Error: " + error.message(),
         kError);
    ctx.state.keep_alive.waitFor(ctx.pacing.fatalRepeat);
    // Only a stop signal ends the wait (in debug mode the shutdown sequence returns here).
    if (ctx.state.endApplicationCalled) endProcess(0);
  }
}

int runLauncher(LauncherContext& ctx, const StartupHooks& hooks) {
  const Edition& e = ctx.edition;
  if ((e.APM && e.AppPM && !e.Security) || e.Glimmer) {
    (void)UpdateToExecutableParentDir(ctx);
    if (e.AppPM) {
      if (auto stop = checkForDisableEnvVariable(ctx.console)) return *stop;
    }
  }
  if (e.isDelivered()) {
    if (auto refused = checkBeforeChanges(ctx)) return refuseStart(*refused);
  }
  if (e.APM && e.AppPM && e.LOCAL_ONLY && !e.Security) {
    updateConfigJson();
    (void)MakeDir("data/logs");
    (void)MakeDir("data/models");
  }
  if ((!e.AppPM && !e.APM && !e.LOCAL_ONLY) || (e.APM && !e.AppPM && !e.Glimmer) ||
      (e.Security && !e.AppPM && !e.Glimmer)) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(hooks.programPath, error);
    if (error) {
      ctx.print(error.message());
      return 1;
    }
    auto dir = absolute.parent_path().parent_path();
    std::filesystem::current_path(dir, error);
    if (ctx.options.debug) {
      ctx.print("New Wkdir path set: " + dir.string());
      ilog("New Wkdir path set: " + dir.string(), kInfo);
    }
  }
  if (!e.APM && e.Security && hooks.setSharedOption) hooks.setSharedOption("security", "True");
  if (e.Glimmer && hooks.setSharedOption) {
    hooks.setSharedOption("crypto", std::string(kCryptoOffValue));
    ctx.options.crypto = kCryptoOffValue;
  }

  // The unexpected-error handler: whatever ends the main flow, the shutdown sequence runs once.
  BackgroundTasks tasks;
  std::optional<std::string> failure;
  printLogo(ctx);
  try {
    if (auto flow = mainFlow(ctx, hooks, tasks); !flow) failure = flow.error().message();
  } catch (const std::exception& ex) {
    failure = ex.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (!ctx.state.endApplicationCalled) {
    if (failure) ilog(*failure, kError);
    ctx.print("Unexpected error detected, system shutting down. See logs for detail.");
    ilog("Unexpected error detected, system shutting down", kError);
    EndApplication(ctx);
  } else {
    // Another task runs the shutdown (a signal that also ended a training run): returning now would
    // end the process under it, so wait for it to finish.
    EndApplication(ctx);
  }
  tasks.end();
  return 0;
}

} // namespace vantrel::launcher
