#pragma once
// A private redis-server for tests: the system's binary on a free loopback port, without
// persistence, in its own temporary directory. It can be stopped and started again on the same
// port (restart tests) and is killed when the object goes away, or when the test process dies.

#include <chrono>
#include <memory>
#include <string>

#include "spawned_program.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace vantrel::testing {

class RedisServer {
 public:
  // Starts the server and waits until it answers PING; throws std::runtime_error if it does not.
  RedisServer();
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }
  // Stops the server (SIGTERM, then SIGKILL after a few seconds) and waits for it to end.
  void stop();
  // Starts it again on the same port and waits until it answers PING.
  void start();
  bool running() const { return server_ != nullptr; }

 private:
  int port_;
  TempDir dir_;
  std::unique_ptr<SpawnedProgram> server_;
};

// True when a server on 127.0.0.1:`port` answers PING within `timeout`.
bool redisAnswersPing(int port, std::chrono::milliseconds timeout);

// The process id of the server on 127.0.0.1:`port` (from INFO), 0 when none answers; for tests
// that kill a server they did not start themselves.
int redisServerPid(int port);

} // namespace vantrel::testing
