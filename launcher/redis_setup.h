#pragma once
// The private Redis server: the launcher probes the port of its redis option, starts
// lib/redis/src/redis-server (daemonised) when nothing answers, retries up to the given number of
// attempts, and then adjusts the server and records the agent version. It also creates the one
// Redis client that all of the launcher's own traffic uses.
//
// Once the modules run, every supervision pass probes the server (superviseRedis): a server the
// launcher started is started again, with the same command line, when it stops answering; one it
// found running is only reported. The modules' subscriptions reconnect by themselves.
//
// Threads: runs on the main flow (start-up and the supervision loop). Each start runs the server
// command on a task of its own (a slow command never holds up the next probe); the client is
// shared by every launcher task and never replaced after start-up (it reconnects by itself).

#include <cstddef>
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

// The CONFIG SET arguments for bulk pub/sub, sized from the largest message the modules accept
// (M, VANTREL_AM_MAX_MESSAGE_MB): a message above 2 M is refused to its publisher, so it never
// fills a subscriber's buffer; a subscriber may fall 4 M behind (two of the largest messages that
// reach it) before the server drops it, with no soft limit.
std::vector<std::vector<std::string>> bulkPubSubSettings(std::size_t maxMessageBytes);

// One probe of the private server, and its restart when the launcher started it (see above).
void superviseRedis(LauncherContext& ctx);

} // namespace vantrel::launcher
