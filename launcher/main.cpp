// launcher: parses the options, wires the secure bus into the start-up, and runs it. Built once
// per edition (build_edition.h); the installed launcher is the delivered edition.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "SafeRedis_Core/safe_redis.h"
#include "build_edition.h"
#include "launcher_log.h"
#include "launcher_options.h"
#include "platform/redis_client.h"
#include "startup.h"
#include "util/options.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  using namespace vantrel::launcher;

  blockStopSignals(); // before any thread exists, so that only the signal task takes them
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "launcher: the supervisor of the Vantrel APM agent; starts the private Redis server and the modules, "
      "restarts them, stops everything on SIGINT or SIGTERM");
  options::parseCommandLineOrExit();

  Console console(std::cout, ::isatty(STDOUT_FILENO) == 1);
  LauncherContext ctx{.edition = kEdition, .state = runState(), .console = console};
  ctx.options = launcherOptionsFromCommandLine();
  setLogEcho(ctx.options.debug);
  setLogInGlimmerTree(kEdition.Glimmer);
  ctx.bus.set = [&ctx](std::string_view key, std::string_view value) -> Result<void> {
    if (!ctx.redis) return Error("no Redis client");
    return safe_redis::Set(key, value, std::chrono::milliseconds(0), safe_redis::Custom_encrypt, *ctx.redis);
  };
  ctx.bus.publish = [&ctx](std::string_view channel, std::string_view message) -> Result<void> {
    if (!ctx.redis) return Error("no Redis client");
    return safe_redis::Publish(channel, message, safe_redis::Custom_encrypt, *ctx.redis);
  };

  StartupHooks hooks;
  hooks.initializeBus = [](bool glimmer) { return safe_redis::Intialization(glimmer); };
  hooks.masterConfig = [] { return safe_redis::Get_master_config(); };
  hooks.setSharedOption = [](std::string_view name, std::string_view value) {
    (void)options::registry().set(name, value);
  };
  hooks.deviceMac = [] { return safe_redis::busState().device_mac_address; };
  hooks.programPath = argc > 0 ? argv[0] : "";

  int status = runLauncher(ctx, hooks);
  // Tasks may still hold the context; end without running destructors under them.
  std::fflush(nullptr);
  ::_exit(status);
}
