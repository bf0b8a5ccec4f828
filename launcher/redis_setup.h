#pragma once
// The private Redis server: the launcher probes the port of its redis option, starts
// lib/redis/src/redis-server (daemonised) when nothing answers, retries up to the given number of
// attempts, and then adjusts the server and records the agent version. It also creates the one
// Redis client that all of the launcher's own traffic uses.
//
// Threads: runs on the main flow during start-up. Each attempt runs the server command on a task
// of its own (a slow command never holds up the next probe); the client is then shared by every
// launcher task.

#include <memory>
#include <string>
#include <vector>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

// A new client for "localhost:<redis option>" with 60-second time-outs.
std::shared_ptr<platform::RedisClient> redisClient(const LauncherContext& ctx);

// The server's arguments for the edition (after the program path).
std::vector<std::string> redisServerArguments(const Edition& edition, const std::string& port,
                                              bool configFilePresent);

// Runs the server command and waits for it (the daemonised server stays behind).
void goRedisServer(LauncherContext& ctx, const std::string& serverPath, const std::string& port);

// Attempts `attempt` to `maxAttempts` - 1; fails with "max retries reached. Unable to setup".
Result<void> setupRedis(LauncherContext& ctx, int attempt, int maxAttempts);

} // namespace vantrel::launcher
