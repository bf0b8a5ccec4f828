#pragma once
// A redis-server on the modules' fixed bus port (kBusPort), for whole-program tests of modules
// that cannot be pointed elsewhere. Tests using it share the CTest resource lock of that port.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared_constants.h"
#include "support/redis_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vantrel::testing {

class BusPortRedis {
 public:
  BusPortRedis() {
    using namespace std::chrono_literals;
    if (redisAnswersPing(kBusPort, 200ms))
      throw std::runtime_error("the bus port " + std::to_string(kBusPort) + " is already in use");
    server_ = std::make_unique<SpawnedProgram>(
        "/usr/bin/redis-server",
        std::vector<std::string>{"--port", std::to_string(kBusPort), "--bind", "127.0.0.1", "--save", "",
                                 "--appendonly", "no", "--dir", dir_.path().string()},
        dir_.path());
    if (!waitUntil([] { return redisAnswersPing(kBusPort, 500ms); }, 20s)) {
      throw std::runtime_error("redis-server did not start on the bus port: " + server_->output());
    }
  }

 private:
  TempDir dir_;
  std::unique_ptr<SpawnedProgram> server_;
};

} // namespace vantrel::testing
