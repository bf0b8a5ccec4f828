#include "preflight.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher_constants.h"
#include "os_error.h"
#include "util/parse_text.h"

namespace vantrel::launcher {
namespace {

std::string absolute(const std::string& path) {
  std::error_code ignored;
  auto full = std::filesystem::absolute(path, ignored);
  return ignored ? path : full.lexically_normal().string();
}

std::string readWhole(const std::string& path, int& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errno;
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  error = 0;
  return text.str();
}

// The socket inodes listening on `port` in one /proc/net table ("tcp" or "tcp6"), for the
// loopback address or every address.
std::vector<std::string> listeningInodes(const std::string& table, int port) {
  std::vector<std::string> inodes;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line); // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A") continue; // LISTEN
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const std::string portText = local.substr(colon + 1);
    const long localPort = std::strtol(portText.c_str(), &end, 16);
    if (end == portText.c_str() || *end != '\0' || localPort != port) continue;
    const std::string address = local.substr(0, colon);
    const bool anyOrLoopback = address == "00000000" || address == "0100007F" ||
                               address == "00000000000000000000000000000000" ||
                               address == "00000000000000000000000001000000";
    if (anyOrLoopback) inodes.push_back(inode);
  }
  return inodes;
}

// The process that has a descriptor on the socket `inode`, when this process may look.
PortHolder ownerOf(const std::string& inode) {
  const std::string target = "socket:[" + inode + "]";
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const auto pid = text::parseInt64(process.path().filename().string());
    if (!pid) continue;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(fd.path(), unreadable).string() != target) continue;
      PortHolder holder;
      holder.pid = static_cast<int>(*pid);
      std::ifstream comm(process.path() / "comm");
      std::getline(comm, holder.program);
      return holder;
    }
  }
  return {};
}

} // namespace

std::optional<StartRefusal> checkWritableFolders(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int errorNumber = error ? error.value() : 0;
    if (errorNumber == 0) {
      const std::string probe = folder + "/.launcher-write-test";
      int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) {
        errorNumber = errno;
      } else {
        ::close(fd);
        ::unlink(probe.c_str());
      }
    }
    if (errorNumber != 0) {
      return StartRefusal{
          fmt::format("cannot write to the folder {}: {}. The agent keeps its logs, state and exports under "
                      "data/; make it a writable folder for the user that runs the launcher.",
                      absolute(folder), osErrorText(errorNumber)),
          kExitDataFolder};
    }
  }
  return std::nullopt;
}

InstallationLock::InstallationLock(InstallationLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

InstallationLock& InstallationLock::operator=(InstallationLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

InstallationLock::~InstallationLock() {
  if (fd_ >= 0) ::close(fd_); // releases the lock; the file stays for the next start
}

std::optional<StartRefusal> takeInstallationLock(const std::string& path, InstallationLock& lock) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return StartRefusal{fmt::format("cannot open the lock file {}: {}", absolute(path), osErrorText(errno)),
                        kExitDataFolder};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int errorNumber = errno;
    int ignored = 0;
    std::string holder = readWhole(path, ignored);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    ::close(fd);
    if (errorNumber != EWOULDBLOCK) {
      return StartRefusal{fmt::format("cannot lock {}: {}", absolute(path), osErrorText(errorNumber)),
                          kExitDataFolder};
    }
    const std::string who = holder.empty() ? "another launcher" : "the launcher with pid " + holder;
    return StartRefusal{
        fmt::format("{} already runs in this installation ({}); it owns the Redis server and the modules. "
                    "Stop it first (Ctrl+C in its terminal, or kill -TERM {}), or see bin/status.",
                    who, std::filesystem::current_path().string(), holder.empty() ? "<pid>" : holder),
        kExitAlreadyRunning};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const int errorNumber = errno;
    ::close(fd);
    return StartRefusal{
        fmt::format("cannot write the lock file {}: {}", absolute(path), osErrorText(errorNumber)),
        kExitDataFolder};
  }
  lock = InstallationLock(fd);
  return std::nullopt;
}

std::optional<StartRefusal> checkConfigFile(const std::string& path) {
  int errorNumber = 0;
  const std::string text = readWhole(path, errorNumber);
  if (errorNumber != 0) {
    return StartRefusal{fmt::format("cannot read the configuration file {}: {}. Every installation needs it; "
                                    "`cmake --install` lays out a working sample.",
                                    absolute(path), osErrorText(errorNumber)),
                        kExitConfiguration};
  }
  try {
    const auto document = nlohmann::json::parse(text);
    if (!document.is_object()) {
      return StartRefusal{
          fmt::format("the configuration file {} holds {} where a JSON object {{...}} belongs.",
                      absolute(path), document.type_name()),
          kExitConfiguration};
    }
  } catch (const nlohmann::json::parse_error& error) {
    // The position of the first character that cannot be read.
    std::size_t line = 1, column = 0;
    const std::size_t end = std::min<std::size_t>(error.byte, text.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    std::string reason = error.what();
    if (auto at = reason.find(": "); at != std::string::npos && reason.find("column") < at) {
      reason = reason.substr(at + 2);
    }
    return StartRefusal{fmt::format("the configuration file {} is not valid JSON at line {}, column {}: {}.",
                                    absolute(path), line, std::max<std::size_t>(column, 1), reason),
                        kExitConfiguration};
  }
  return std::nullopt;
}

std::optional<StartRefusal> checkApiKey(const std::string& resolvedKey, const std::string& configKey,
                                        const std::string& moduleVariable) {
  if (!resolvedKey.empty() || !configKey.empty() || !moduleVariable.empty()) return std::nullopt;
  return StartRefusal{
      "no API key is set, and the agent cannot run without one. Set it in one of three "
      "places: \"General\"/\"APIkey\" in config/config.json, the option -VANX_API_KEY=<key>, "
      "or the environment variable VANX_API_KEY (the launcher then writes it into "
      "config/config.json).",
      kExitConfiguration};
}

std::optional<PortHolder> findPortHolder(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const auto& inode : listeningInodes(table, port)) return ownerOf(inode);
  }
  return std::nullopt;
}

StartRefusal busPortTaken(int port, const PortHolder& holder) {
  const std::string who = holder.pid > 0 ? fmt::format("{} (pid {})", holder.program, holder.pid)
                                         : std::string("a program whose owner this user cannot see");
  return StartRefusal{
      fmt::format(
          "port {} of the agent's private Redis server is held by {}, which does not answer as a Redis "
          "server. Stop that program or free the port (`ss -ltnp 'sport = :{}'` shows the holder); "
          "the modules always use this port.",
          port, who, port),
      kExitBusPortTaken};
}

} // namespace vantrel::launcher
