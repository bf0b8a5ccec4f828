#include "redis_server.h"

#include "platform/redis_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vantrel::testing {

namespace {

std::string findRedisServer() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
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
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    constexpr std::string_view ping = "PING\r\n";
    char answer[16] = {};
    ok = send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ping.size()) &&
         recv(fd, answer, 7, MSG_WAITALL) == 7 && std::string_view(answer, 7) == "+PONG\r\n";
  }
  close(fd);
  return ok;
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
        ended = server_->waitForExit(std::chrono::milliseconds(0)).has_value();
        return ended || redisAnswersPing(port_, std::chrono::milliseconds(500));
      },
      std::chrono::seconds(20));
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
