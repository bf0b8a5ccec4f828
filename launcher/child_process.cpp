/*
 * Spawns programs with posix_spawn, gathers what they print through a pipe, and signals them by
 * way of a process-wide table of child states. spawnChild enters the child as Running under the
 * table's lock and returns a ChildProcess owning the pipe's read end and a pidfd.
 * ChildProcess::wait drains the pipe, then reaps the child and marks it Ended under the same lock,
 * so that probes and kills, which look in the table first, refuse an id whose child is gone. At
 * shutdown stopStartingChildren has to precede killAllChildren, or a child spawned between the two
 * would survive.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "os_error.h"
#include "util/mutex.h"

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace vantrel::launcher {
namespace {

constexpr std::size_t kErrorOutputLimit = 64 * 1024;

// Ended children keep their entry, which is how a later probe or kill of the id gets refused. If
// the system hands the id to a new child, spawnChild overwrites Ended with Running.
struct Registry {
  Mutex mutex;
  std::map<int, ChildState> children GUARDED_BY(mutex);
  bool closed GUARDED_BY(mutex) = false; // no more starts
};

Registry& registry() {
  static Registry r;
  return r;
}

// A pidfd turns readable in poll when its process ends, so wait can watch the exit and the pipe
// together. With -1, wait falls back to reading until end of file.
int openPidFd(int pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

} // namespace

std::string ChildExit::describe() const {
  if (signal != 0) {
    if (signal == SIGKILL) return "signal: killed";
    return fmt::format("signal: {}", ::strsignal(signal));
  }
  return fmt::format("exit status {}", status);
}

ChildProcess::ChildProcess(int pid, int errorPipe, int pidFd)
    : pid_(pid), errorPipe_(errorPipe), pidFd_(pidFd) {}

// Closes descriptors only: the child is neither killed nor reaped here, so without a wait() it
// stays a zombie after it ends.
ChildProcess::~ChildProcess() {
  if (errorPipe_ >= 0) ::close(errorPipe_);
  if (pidFd_ >= 0) ::close(pidFd_);
}

void ChildProcess::readAvailable(std::string& output) {
  char buffer[4096];
  while (errorPipe_ >= 0) {
    ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      // Trims from the front, so the newest text survives: with 65536 bytes held and 100 more
      // read, the oldest 100 go.
      if (output.size() > kErrorOutputLimit) output.erase(0, output.size() - kErrorOutputLimit);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::close(errorPipe_);
      // The -1 stops wait from polling the pipe again and the destructor from closing a number
      // that may have been reused.
      errorPipe_ = -1;
    }
    return; // EAGAIN: nothing more for now
  }
}

ChildExit ChildProcess::wait() {
  ChildExit result;
  if (pidFd_ >= 0) {
    // Drain the pipe until the process itself ends; a grandchild holding the pipe open does not
    // delay the reaping.
    while (true) {
      pollfd fds[2] = {{pidFd_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};
      int count = errorPipe_ >= 0 ? 2 : 1;
      int ready = ::poll(fds, static_cast<nfds_t>(count), -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      // The pipe is handled before the exit check. At end of file readAvailable closes it, so a
      // lasting POLLHUP cannot keep this loop spinning.
      if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        readAvailable(result.errorOutput);
      if ((fds[0].revents & POLLIN) != 0) break;
    }
    // Picks up what was written between the last poll and the exit; the pipe is non-blocking, so a
    // grandchild still holding it cannot stall this read.
    readAvailable(result.errorOutput);
  } else {
    // spawnChild made the read end non-blocking; left that way, the read would return at EAGAIN
    // and lose later output.
    if (errorPipe_ >= 0) ::fcntl(errorPipe_, F_SETFL, ::fcntl(errorPipe_, F_GETFL) & ~O_NONBLOCK);
    readAvailable(result.errorOutput); // blocks until end of file
  }

  int status = 0;
  {
    auto& r = registry();
    MutexLock lock(r.mutex);
    // Reaping frees the id for reuse, so it shares one lock hold with the change to Ended; a kill
    // slipping in between could strike an unrelated process.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    r.children[pid_] = ChildState::Ended;
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

Result<std::shared_ptr<ChildProcess>> spawnChild(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const SpawnOptions& options) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both ends out of children spawned at the same time; a stray copy of the
  // write end would delay end of file. The dup2 copies below do stay open in this child.
  if (options.collectErrors && ::pipe2(pipeFds, O_CLOEXEC) != 0) return osError("pipe", program, errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // collectOutput counts only together with collectErrors, since they share the pipe, and it then
  // takes precedence over discardOutput.
  if (options.collectErrors && options.collectOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  } else if (options.discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.collectErrors) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Signals ignored in the launcher would stay ignored across exec, so these are put back to their
  // defaults explicitly.
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group whose id is the child's own pid, which is what makes kill(-pid)
  // reach its descendants in that group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                           POSIX_SPAWN_SETPGROUP));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = 0;
  {
    // Registered before anyone can see the id; the lock keeps a concurrent kill from racing.
    auto& r = registry();
    MutexLock lock(r.mutex);
    if (r.closed) {
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      for (int fd : pipeFds) {
        if (fd >= 0) ::close(fd);
      }
      return Error("the launcher is stopping; no module is started");
    }
    rc = options.searchPath
             ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
             : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (rc == 0) r.children[pid] = ChildState::Running;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write end, or the reader would never see end of file.
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  // posix_spawn returns the error number instead of setting errno, hence rc in the message.
  if (rc != 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    return Error(fmt::format("fork/exec {}: {}", program, osErrorText(rc)));
  }
  // Affects the read end alone; the child's writes still block when the pipe is full.
  if (pipeFds[0] >= 0) ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  return std::make_shared<ChildProcess>(pid, pipeFds[0], openPidFd(pid));
}

ChildState childState(int pid) {
  auto& r = registry();
  MutexLock lock(r.mutex);
  auto it = r.children.find(pid);
  return it == r.children.end() ? ChildState::NotOurs : it->second;
}

Result<void> probeProcess(int pid) {
  if (pid <= 0) return Error(fmt::format("invalid process id {}", pid));
  auto& r = registry();
  MutexLock lock(r.mutex);
  auto it = r.children.find(pid);
  if (it != r.children.end() && it->second == ChildState::Ended) return Error("os: process already finished");
  if (::kill(pid, 0) != 0) return Error(osErrorText(errno));
  return success();
}

Result<void> killProcessId(int pid) {
  if (pid <= 0) return Error(fmt::format("invalid process id {}", pid));
  auto& r = registry();
  MutexLock lock(r.mutex);
  auto it = r.children.find(pid);
  if (it != r.children.end() && it->second == ChildState::Ended) return Error("os: process already finished");
  // Group kill is limited to table entries, because only those are known to lead a group numbered
  // like their pid.
  if (it != r.children.end()) ::kill(-pid, SIGKILL); // the module's own children too
  if (::kill(pid, SIGKILL) != 0) return Error(osErrorText(errno));
  return success();
}

void stopStartingChildren() {
  auto& r = registry();
  MutexLock lock(r.mutex);
  r.closed = true;
}

void killAllChildren() {
  auto& r = registry();
  MutexLock lock(r.mutex);
  for (const auto& [pid, state] : r.children) {
    // Skips Released children, and Ended ones, whose ids may already name other processes.
    if (state != ChildState::Running) continue;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

void releaseChild(int pid) {
  auto& r = registry();
  MutexLock lock(r.mutex);
  auto it = r.children.find(pid);
  // Only Running changes; turning Ended into Released would let the kill functions signal a reaped
  // id.
  if (it != r.children.end() && it->second == ChildState::Running) it->second = ChildState::Released;
}

void allowStartingChildrenForTest() {
  auto& r = registry();
  MutexLock lock(r.mutex);
  r.closed = false;
}

} // namespace vantrel::launcher
