#include "redis_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "loopback_probe.h"
#include "platform/redis_client.h"

namespace vantrel::testing {

namespace {

std::string findRedisServer() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The last entry has no colon after it, so find gives npos and min clamps it to the end. start
    // then becomes size + 1, which ends the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / "redis-server";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  throw std::runtime_error("redis-server not found on PATH (scripts/install-deps installs it)");
}

} // namespace

bool redisAnswersPing(int port, std::chrono::milliseconds timeout) {
  return loopbackAnswers(port, "PING\r\n", "+PONG\r\n", timeout);
}

RedisServer::RedisServer() : port_(freeLoopbackPort()) {
  start();
}

RedisServer::~RedisServer() = default;

void RedisServer::start() {
  if (server_) return;
  const std::string port = std::to_string(port_);
  const std::string logFile = (dir_.path() / "redis.log").string();
  server_ = std::make_unique<SpawnedProgram>(
      findRedisServer(),
      std::vector<std::string>{"--port", port, "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                               "--dir", dir_.path().string(), "--logfile", logFile, "--daemonize", "no"},
      dir_.path());
  bool ended = false; // it ended (port taken, bad option...)
  const bool up = waitUntil(
      [&] {
        // The child's exit is checked before the PING, because another server on the same port
        // could answer for a child that has died.
        ended = server_->waitForExit(std::chrono::milliseconds(0)).has_value();
        return ended || redisAnswersPing(port_, std::chrono::milliseconds(500));
      },
      std::chrono::seconds(20));
  // The wait also succeeds when the child has ended, so up alone does not mean a running server.
  // Stopping before the throw leaves server_ null.
  if (!up || ended) {
    stop();
    throw std::runtime_error("redis-server did not start on port " + port + "; see " + logFile);
  }
}

void RedisServer::stop() {
  if (!server_) return;
  server_->stop(std::chrono::seconds(5));
  server_.reset();
}

int redisServerPid(int port) {
  platform::RedisClientOptions options;
  options.port = port;
  options.connectTimeout = std::chrono::seconds(2);
  platform::RedisClient client(options);
  auto info = client.command({"INFO", "server"});
  if (!info) return 0;
  const auto at = info->str.find("process_id:");
  return at == std::string::npos ? 0 : std::stoi(info->str.substr(at + 11));
}

} // namespace vantrel::testing
