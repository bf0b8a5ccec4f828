#include "redis_setup.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "child_process.h"
#include "launcher_constants.h"
#include "launcher_log.h"
#include "os_error.h"
#include "platform/redis_client.h"
#include "startup.h"
#include "util/parse_text.h"

namespace vantrel::launcher {
namespace {

// Adds the execute bits (at most rwxr-xr-x); a symbolic link (the installed tree links the
// system's redis-server) is left alone so the system's binary is never changed.
Result<void> makeExecutable(std::string_view path) {
  std::string p(path);
  struct stat info {};
  if (::lstat(p.c_str(), &info) != 0) return osError("chmod", p, errno);
  if (S_ISLNK(info.st_mode)) return success();
  if (::chmod(p.c_str(), (info.st_mode & 0755) | 0111) != 0) return osError("chmod", p, errno);
  return success();
}

bool editionOwnsNoServerFiles(const Edition& e) {
  return e.Glimmer || e.AppPM || e.LOCAL_ONLY;
}

} // namespace

std::shared_ptr<platform::RedisClient> redisClient(const LauncherContext& ctx) {
  platform::RedisClientOptions options;
  options.host = "localhost";
  auto port = text::parseInt64(ctx.options.redis);
  options.port = port && *port > 0 && *port < 65536 ? static_cast<int>(*port) : 0;
  options.connectTimeout = std::chrono::seconds(60);
  options.commandTimeout = std::chrono::seconds(60);
  return std::make_shared<platform::RedisClient>(options);
}

std::vector<std::string> redisServerArguments(const Edition& e, const std::string& port,
                                              bool configFilePresent) {
  if (e.AppPM) {
    // The bus carries the agent's data unauthenticated: the server answers on the loopback
    // addresses only ("-" leaves out an address the host does not have) and in protected mode.
    // Its snapshot goes to data/, which the launcher made writable, not into the installed tree.
    return {"--port",           port,  "--daemonize yes", "--bind", "127.0.0.1", "-::1",
            "--protected-mode", "yes", "--dir",           "data"};
  }
  if (e.Glimmer) {
    return {"--logfile",       "../app-data/Ostrum_Plus/data/logs/redis-server.log",
            "--port",          port,
            "--daemonize yes", "--save \"\"",
            "--appendonly no"};
  }
  if (configFilePresent) return {std::string(kRedisConfPath)};
  return {"--logfile", "data/logs/redis-server.log", "--port",    port, "--daemonize", "yes", "--maxmemory",
          "3000mb",    "--maxmemory-policy",         "noeviction"};
}

void goRedisServer(LauncherContext& ctx, const std::string& serverPath, const std::string& port) {
  struct stat info {};
  bool configFilePresent = ::stat(std::string(kRedisConfPath).c_str(), &info) == 0;
  if (ctx.edition.AppPM) ctx.print("Application Monitoring redis started ");
  auto child = spawnChild(serverPath, redisServerArguments(ctx.edition, port, configFilePresent),
                          {.discardOutput = true, .collectErrors = false});
  if (!child) {
    ilog(child.error().message() + " goRedisServer", kError);
    return;
  }
  ChildExit exit = (*child)->wait();
  if (!exit.success()) ilog(exit.describe() + " goRedisServer", kError);
}

Result<void> setupRedis(LauncherContext& ctx, int attempt, int maxAttempts) {
  for (;; ++attempt) {
    if (attempt >= maxAttempts) return Error("max retries reached. Unable to setup");
    ctx.redis = redisClient(ctx);
    auto& client = *ctx.redis;
    if (!editionOwnsNoServerFiles(ctx.edition)) {
      if (auto made = makeExecutable(kRedisCliPath); !made) {
        ilog(made.error().message() + "setupRedis", kError);
        return made.error();
      }
    }
    if (client.ping()) {
      if (ctx.options.debug) {
        ctx.print("Redis already installed");
        ilog("Redis already installed", kInfo);
      }
      break;
    }
    if (!editionOwnsNoServerFiles(ctx.edition)) {
      if (auto made = makeExecutable(kRedisServerPath); !made) {
        requestRestart(ctx, made.error(), "Assign execute permission to redis-server failed");
      }
    }
    ctx.print("Starting redis server");
    const std::string port = ctx.options.redis;
    ctx.reapers.add("redisReaper", [&ctx, port] { goRedisServer(ctx, std::string(kRedisServerPath), port); });
    ctx.state.keep_alive.waitFor(ctx.pacing.redisStart);
    if (client.ping()) {
      if (ctx.options.debug) {
        ctx.print("Redis started...");
        ilog("Redis started...", kInfo);
      }
      break;
    }
    if (ctx.edition.AppPM && ctx.edition.LOCAL_ONLY && attempt == 1) {
      ilog("Assign execute permission to redis-server", kInfo);
      if (auto made = makeExecutable(kRedisServerPath); !made)
        ilog(made.error().message() + " - setupRedis", kError);
    }
    ilog(fmt::format("Redis not started, retrying... Attempt {}", attempt + 1), kInfo);
  }
  auto& client = *ctx.redis;
  if (auto configured = client.command({"CONFIG", "SET", "stop-writes-on-bgsave-error", "no"}); !configured) {
    ilog("redis bgsave not set: " + configured.error().message(), kError);
  }
  if (auto versioned = client.set("agentVersion", version); !versioned) {
    ilog("Agent version not set " + versioned.error().message(), kError);
  }
  return success();
}

} // namespace vantrel::launcher
