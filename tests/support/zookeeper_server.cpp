#include "zookeeper_server.h"

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "loopback_probe.h"
#include "wait_until.h"

namespace vantrel::testing {
namespace {

// The server and its libraries as the Debian package installs them.
constexpr const char* kJava = "/usr/bin/java";
constexpr const char* kServerJar = "/usr/share/java/zookeeper.jar";

} // namespace

bool zooKeeperAnswers(int port) {
  return loopbackAnswers(port, "ruok", "imok", std::chrono::milliseconds(500));
}

ZooKeeperServer::ZooKeeperServer() : port_(freeLoopbackPort()) {
  // Ticks of 250 ms allow sessions from 500 ms to 10 s (the launcher asks for one second).
  dir_.write("zoo.cfg",
             "tickTime=250\n"
             "minSessionTimeout=500\n"
             "maxSessionTimeout=10000\n"
             "dataDir=" +
                 (dir_.path() / "data").string() +
                 "\n"
                 "clientPort=" +
                 std::to_string(port_) +
                 "\n"
                 "clientPortAddress=127.0.0.1\n"
                 "admin.enableServer=false\n"
                 "4lw.commands.whitelist=ruok\n");
  start();
}

ZooKeeperServer::~ZooKeeperServer() = default;

void ZooKeeperServer::start() {
  if (server_) return;
  // A small, quickly started JVM: the server holds a handful of nodes.
  server_ = std::make_unique<SpawnedProgram>(
      kJava,
      std::vector<std::string>{"-Xmx64m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-Xshare:auto",
                               "-Djava.net.preferIPv4Stack=true", "-cp", kServerJar,
                               "org.apache.zookeeper.server.ZooKeeperServerMain",
                               (dir_.path() / "zoo.cfg").string()},
      dir_.path(), SpawnOptions{.errorsToOutput = true});
  bool ended = false;
  const bool up = waitUntil(
      [&] {
        ended = server_->waitForExit(std::chrono::milliseconds(0)).has_value();
        return ended || zooKeeperAnswers(port_);
      },
      std::chrono::seconds(60));
  if (!up || ended) {
    std::string output = server_->output();
    stop();
    throw std::runtime_error("ZooKeeper did not start on port " + std::to_string(port_) + ": " + output);
  }
}

void ZooKeeperServer::stop() {
  if (!server_) return;
  server_->stop(std::chrono::seconds(5));
  server_.reset();
}

} // namespace vantrel::testing
