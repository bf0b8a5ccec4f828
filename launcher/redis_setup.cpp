/*
 * Finds or starts the launcher's Redis server, then writes its settings and the agent version to
 * it. setupRedis pings first and launches the server command if there is no answer; superviseRedis
 * repeats the ping later and may launch it again. Both go through startServer, which hands
 * goRedisServer to a reaper task, so the ping after the pause, not a return value, tells whether
 * the start worked. They share ctx.redis, ctx.startedRedis and ctx.redisSilent, and setupRedis has
 * to run first because it creates the client and decides whether the server may be restarted.
 */
#include "redis_setup.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "SafeRedis_Core/message_limit.h"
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
  // lstat looks at the link itself; stat would follow it and the link test below could never be
  // true.
  if (::lstat(p.c_str(), &info) != 0) return osError("chmod", p, errno);
  if (S_ISLNK(info.st_mode)) return success();
  // Mode 0666 becomes 0644 by the mask and then 0755: write access for group and others is dropped
  // while the execute bits are added. Mode 0600 becomes 0711.
  if (::chmod(p.c_str(), (info.st_mode & 0755) | 0111) != 0) return osError("chmod", p, errno);
  return success();
}

// One set flag is enough. setupRedis then skips its usual makeExecutable calls, which leaves just
// the call on attempt 1 for an edition with both AppPM and LOCAL_ONLY.
bool editionOwnsNoServerFiles(const Edition& e) {
  return e.Glimmer || e.AppPM || e.LOCAL_ONLY;
}

// Runs the server command on a task of its own.
void startServer(LauncherContext& ctx) {
  ctx.print("Starting redis server");
  const std::string port = ctx.options.redis;
  // The task holds ctx by reference, so ctx must outlive it; the port is copied.
  ctx.reapers.add("redisReaper", [&ctx, port] { goRedisServer(ctx, std::string(kRedisServerPath), port); });
}

// What every set-up and every restart leaves on the server: its settings and the agent version.
void configureServer(LauncherContext& ctx) {
  auto& client = *ctx.redis;
  // By default Redis refuses writes after a failed background snapshot; "no" keeps the bus
  // writable. A failure here or below is logged and the remaining settings are still tried.
  if (auto configured = client.command({"CONFIG", "SET", "stop-writes-on-bgsave-error", "no"}); !configured) {
    ilog("redis bgsave not set: " + configured.error().message(), kError);
  }
  std::string warning;
  const std::size_t maxMessageBytes = safe_redis::maxMessageBytesFromEnvironment(&warning);
  if (!warning.empty()) ilog(warning, kError);
  for (const auto& setting : bulkPubSubSettings(maxMessageBytes)) {
    std::vector<std::string_view> command{"CONFIG", "SET"};
    // The views point into `setting`, which lives until the end of this loop pass, so the command
    // must not be kept longer.
    command.insert(command.end(), setting.begin(), setting.end());
    if (auto configured = client.command(command); !configured) {
      ilog(fmt::format("redis {} not set: {}", setting.front(), configured.error().message()), kError);
    }
  }
  if (auto versioned = client.set("agentVersion", version); !versioned) {
    ilog("Agent version not set " + versioned.error().message(), kError);
  }
}

} // namespace

// For 64 MiB (67108864 bytes) this gives 134217728 and "pubsub 268435456 0 0". The second value is
// one string because CONFIG SET takes the class and its three limits as a single argument.
std::vector<std::vector<std::string>> bulkPubSubSettings(std::size_t maxMessageBytes) {
  return {{"proto-max-bulk-len", std::to_string(2 * maxMessageBytes)},
          {"client-output-buffer-limit", fmt::format("pubsub {} 0 0", 4 * maxMessageBytes)}};
}

void superviseRedis(LauncherContext& ctx) {
  // There is no client before setupRedis has run.
  if (!ctx.redis) return;
  auto answered = ctx.redis->ping();
  if (answered) {
    if (ctx.redisSilent) ilog("Redis server answers again on port " + ctx.options.redis, kInfo);
    ctx.redisSilent = false;
    return;
  }
  if (!ctx.startedRedis) {
    // Not ours to restart: reported once per outage.
    if (!ctx.redisSilent) {
      ilog(fmt::format("Redis server on port {} does not answer ({}); it was running before the launcher "
                       "started, so the launcher does not restart it",
                       ctx.options.redis, answered.error().message()),
           kError);
    }
    ctx.redisSilent = true;
    return;
  }
  // Set before the stop check and the restart, so it stays true if this pass ends early, and the
  // next ping that succeeds reports the recovery.
  ctx.redisSilent = true;
  // A launcher that is shutting down must not bring its server back.
  if (!ctx.state.keep_alive || ctx.state.endApplicationCalled) return;
  ilog(fmt::format("Redis server on port {} does not answer ({}); starting it again", ctx.options.redis,
                   answered.error().message()),
       kError);
  startServer(ctx);
  ctx.state.keep_alive.waitFor(ctx.pacing.redisStart);
  if (!ctx.redis->ping()) return; // the next pass tries again
  ilog("Redis server started again on port " + ctx.options.redis, kInfo);
  ctx.redisSilent = false;
  // CONFIG SET changes the running process only, so the new server needs the settings again.
  configureServer(ctx);
}

std::shared_ptr<platform::RedisClient> redisClient(const LauncherContext& ctx) {
  platform::RedisClientOptions options;
  options.host = "localhost";
  auto port = text::parseInt64(ctx.options.redis);
  // A redis option that is not a number from 1 to 65535 gives port 0: "5005" gives 5005, "65536"
  // gives 0.
  options.port = port && *port > 0 && *port < 65536 ? static_cast<int>(*port) : 0;
  options.connectTimeout = std::chrono::seconds(60);
  options.commandTimeout = std::chrono::seconds(60);
  return std::make_shared<platform::RedisClient>(options);
}

// AppPM is tested before Glimmer, and the configuration file counts only when neither is set.
// Redis reads an argument that begins with two dashes as a configuration line, so "--daemonize
// yes" may be one string or two, while "-::1" with its single dash remains a value of --bind.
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
  // `port` is not passed here: the file decides where the server listens, and the launcher's ping
  // finds it only if that is the port of the redis option.
  if (configFilePresent) return {std::string(kRedisConfPath)};
  // With noeviction, a server that reaches 3000mb refuses writes instead of dropping keys.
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
  // Success means that the command ended well, not that the port answers; the callers ping for
  // that.
  ChildExit exit = (*child)->wait();
  if (!exit.success()) ilog(exit.describe() + " goRedisServer", kError);
}

Result<void> setupRedis(LauncherContext& ctx, int attempt, int maxAttempts) {
  // With attempt 0 and maxAttempts 10 the passes are 0 to 9, logged as attempts 1 to 10, and the
  // error comes at 10. If attempt is not below maxAttempts on entry, not even a ping is sent.
  for (;; ++attempt) {
    if (attempt >= maxAttempts) return Error("max retries reached. Unable to setup");
    ctx.redis = redisClient(ctx);
    auto& client = *ctx.redis;
    if (!editionOwnsNoServerFiles(ctx.edition)) {
      // A failure for the command-line tool ends the set-up at once, without a retry, whereas one
      // for the server binary below goes to requestRestart.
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
    startServer(ctx);
    ctx.state.keep_alive.waitFor(ctx.pacing.redisStart);
    if (client.ping()) {
      // superviseRedis restarts the server only if this is set.
      ctx.startedRedis = true;
      if (ctx.options.debug) {
        ctx.print("Redis started...");
        ilog("Redis started...", kInfo);
      }
      break;
    }
    // Runs after the second failed start when counting from 0, so the third start is the first to
    // profit from it.
    if (ctx.edition.AppPM && ctx.edition.LOCAL_ONLY && attempt == 1) {
      ilog("Assign execute permission to redis-server", kInfo);
      if (auto made = makeExecutable(kRedisServerPath); !made)
        ilog(made.error().message() + " - setupRedis", kError);
    }
    ilog(fmt::format("Redis not started, retrying... Attempt {}", attempt + 1), kInfo);
  }
  // Reached for a server that was found as well as for one that was started, so both get the
  // settings.
  configureServer(ctx);
  return success();
}

} // namespace vantrel::launcher
