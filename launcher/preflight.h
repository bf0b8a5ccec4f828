#pragma once
// What the launcher checks before it changes anything, so that a start that cannot work ends at
// once with a message that says what to do and a non-zero exit status, instead of starting and
// then doing nothing: the data folders can be written, no other launcher runs in this
// installation, the configuration files are readable JSON objects, an API key is set, and the bus
// port is not held by a program that is not a Redis server.
//
// Runs on the main flow during start-up, before any task exists.

#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace vantrel::launcher {

// A start that cannot go on: the message for the operator and the launcher's exit status.
struct StartRefusal {
  std::string message;
  int exitStatus = 1;
};

// Creates each folder when missing and proves it writable by creating and removing a file in it.
std::optional<StartRefusal> checkWritableFolders(const std::vector<std::string>& folders);

// The lock that makes this launcher the only one of its installation: data/launcher.lock, held
// with flock for the life of the process (closed in child processes), holding this process's id.
class InstallationLock {
 public:
  InstallationLock() = default;
  InstallationLock(InstallationLock&& other) noexcept;
  InstallationLock& operator=(InstallationLock&& other) noexcept;
  ~InstallationLock();
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

  explicit InstallationLock(int fd) : fd_(fd) {}

 private:
  int fd_ = -1;
};
// Takes the lock into `lock`, or refuses, naming the launcher that holds it.
std::optional<StartRefusal> takeInstallationLock(const std::string& path, InstallationLock& lock);

// `path` can be read and holds one JSON object; the refusal names the file, and for a syntax error
// its line and column.
std::optional<StartRefusal> checkConfigFile(const std::string& path);

// The API key the modules will get: the launcher's resolved key, the configuration's
// General/APIkey, or the modules' own variable api_key. The refusal says where to set one.
std::optional<StartRefusal> checkApiKey(const std::string& resolvedKey, const std::string& configKey,
                                        const std::string& moduleVariable);

// A program listening on the TCP port of the loopback or every address (from /proc/net), with the
// owner's process id and name when this process may see them.
struct PortHolder {
  int pid = 0;         // 0 when unknown
  std::string program; // empty when unknown
};
std::optional<PortHolder> findPortHolder(int port);
// The refusal for a port that does not answer PING while `holder` listens on it.
StartRefusal busPortTaken(int port, const PortHolder& holder);

} // namespace vantrel::launcher
