#pragma once
// A private ZooKeeper server for tests: the system's standalone server (Debian package
// "zookeeper", a Java program) on a free loopback port, with its own data folder, short ticks so
// that one-second sessions are allowed, and no admin web server. It can be stopped and started
// again on the same port with the same data, and is killed when the object goes away or the test
// process dies.

#include <memory>
#include <string>

#include "spawned_program.h"
#include "temp_dir.h"

namespace vantrel::testing {

class ZooKeeperServer {
 public:
  // Starts the server and waits until it answers; throws std::runtime_error if it does not.
  ZooKeeperServer();
  ~ZooKeeperServer();
  ZooKeeperServer(const ZooKeeperServer&) = delete;
  ZooKeeperServer& operator=(const ZooKeeperServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the form of the zookeeper / endpoint setting.
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  void stop();
  void start();

 private:
  int port_;
  TempDir dir_;
  std::unique_ptr<SpawnedProgram> server_;
};

// True when a ZooKeeper server on 127.0.0.1:`port` answers "ruok" with "imok".
bool zooKeeperAnswers(int port);

} // namespace vantrel::testing
