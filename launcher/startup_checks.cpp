#include "startup_checks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_view.h"
#include "launcher_constants.h"
#include "launcher_log.h"
#include "platform/redis_client.h"
#include "util/parse_text.h"

namespace vantrel::launcher {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): main flow, before tasks
  return value != nullptr ? value : "";
}

// The key General/APIkey of a configuration file already known to be a JSON object.
std::string configuredApiKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  mainjason view;
  (void)decodeConfigView(text.str(), view); // members decoded before a mismatch stay set
  return view.General.APIkey;
}

} // namespace

std::optional<StartRefusal> checkBeforeChanges(LauncherContext& ctx) {
  if (auto refused = checkWritableFolders({"data", "data/logs"})) return refused;
  static InstallationLock lock; // held until the process ends
  if (auto refused = takeInstallationLock(std::string(kLockPath), lock)) return refused;
  for (const char* file : {"config/config.json", "config/apm-config.json"}) {
    if (auto refused = checkConfigFile(file)) return refused;
  }
  const std::string resolved =
      resolveApiKey(ctx.state.Api_key_Flag.loadOr(), environment("VANX_API_KEY"), ctx.options.apiKeyOption);
  return checkApiKey(resolved, configuredApiKey("config/config.json"), environment("api_key"));
}

std::optional<StartRefusal> checkBusPort(LauncherContext& ctx) {
  const auto port = text::parseInt64(ctx.options.redis);
  if (!port || *port <= 0 || *port > 65535) return std::nullopt; // the set-up reports it
  platform::RedisClientOptions options;
  options.host = "localhost";
  options.port = static_cast<int>(*port);
  // A holder that accepts and never answers must not hold up the start for long.
  options.connectTimeout = options.commandTimeout = std::chrono::seconds(3);
  if (platform::RedisClient(options).ping()) return std::nullopt; // a Redis server answers: used as it is
  const auto holder = findPortHolder(static_cast<int>(*port));
  if (!holder) return std::nullopt; // free: the set-up starts the server
  return busPortTaken(static_cast<int>(*port), *holder);
}

int refuseStart(const StartRefusal& refusal) {
  std::fprintf(stderr, "launcher: %s\n", refusal.message.c_str());
  std::fflush(stderr);
  ilog("Start refused: " + refusal.message, kError);
  return refusal.exitStatus;
}

} // namespace vantrel::launcher
