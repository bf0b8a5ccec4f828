// run_isolated: runs one whole-program test in a network namespace of its own.
//
// The modules always use the bus port 5005 (and the trace service its fixed port), so two such
// tests on one loopback would meet on the same servers. In a new user and network namespace each
// test gets its own loopback interface, and with it its own redis-server on 5005, so CTest can run
// them side by side.
//
// Where the kernel refuses unprivileged namespaces (a hardened kernel or a container that forbids
// unshare), the test runs on the host's network instead, holding an exclusive lock on one file for
// its whole run: such tests then run one at a time, as before.
//
// Usage: run_isolated <program> [arguments...]   (CTest runs every whole-program test through it)

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kFallbackLock = "/tmp/vantrel-whole-program-tests.lock";

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

enum class Isolation { kOwnNetwork, kRefused, kBroken };

// A user namespace in which we keep our own user and group ids, and a network namespace owned by
// it. Before the exec the process holds every capability inside them, enough to configure the new
// loopback; the test itself runs with its usual rights.
Isolation enterOwnNetwork() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    // Root without user namespaces (some containers) may still have network namespaces.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0) return Isolation::kOwnNetwork;
    return Isolation::kRefused;
  }
  // setgroups must be denied before an unprivileged process may write its group map.
  writeFile("/proc/self/setgroups", "deny");
  const bool mapped =
      writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
      writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
  return mapped ? Isolation::kOwnNetwork : Isolation::kBroken;
}

// A new network namespace has only a loopback interface, and it is down.
bool bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return ok;
}

// The lock stays held across exec (the descriptor is inherited) and is released when the test
// ends, however it ends.
bool holdFallbackLock() {
  const int fd = ::open(kFallbackLock, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return false;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run_isolated <program> [arguments...]\n");
    return 2;
  }
  switch (enterOwnNetwork()) {
    case Isolation::kOwnNetwork:
      // Once inside, there is no way back to the host's network: a loopback that stays down is
      // an error, not a reason to fall back.
      if (!bringLoopbackUp()) {
        std::fprintf(stderr, "run_isolated: cannot bring up the loopback interface: %s\n",
                     std::strerror(errno));
        return 2;
      }
      break;
    case Isolation::kRefused:
      if (!holdFallbackLock()) {
        std::fprintf(stderr, "run_isolated: cannot lock %s: %s\n", kFallbackLock, std::strerror(errno));
        return 2;
      }
      break;
    case Isolation::kBroken:
      std::fprintf(stderr, "run_isolated: cannot map the user into the new namespace: %s\n",
                   std::strerror(errno));
      return 2;
  }
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "run_isolated: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
