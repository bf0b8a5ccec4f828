/*
 * Starts a program for a test by fork and exec, with its output captured in two temporary files,
 * and follows it until it is reaped. The constructor prepares names, argument pointers and paths,
 * then forkAndExec runs the child and reports a failed start as an errno. pid_ is the shared
 * state: positive means a child is still to be reaped, -1 means there is nothing left to signal or
 * wait for. waitForExit, stop and the destructor test it first, and the first two reset it after
 * reaping.
 */
#include "spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "temp_dir.h"
#include "test_paths.h"
#include "wait_until.h"

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace vantrel::testing {
namespace {

// Opens `path` for writing as descriptor `target`. Async-signal-safe.
bool redirect(const char* path, int target) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // open can return `target` itself when that descriptor was closed; going on to close(fd) would
  // then close the redirected stream.
  if (fd == target) return true;
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

// Forks and executes `argv` in `dir`. The child asks for SIGKILL when the test process ends, which
// posix_spawn cannot ask for; an error before or at exec travels back through a pipe that exec
// closes, so the caller learns it as an errno (0: the program runs).
int forkAndExec(char* const* argv, const char* dir, const char* out, const char* err, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int failure = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failure;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127); // the test process is already gone
    int failure = 0;
    // Output is redirected before errors because the dup2 branch copies the descriptor that output
    // has by then. Sharing one open file also shares its offset, so neither stream overwrites the
    // other.
    if (::chdir(dir) != 0 || !redirect(out, STDOUT_FILENO) ||
        (err == nullptr ? ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0 : !redirect(err, STDERR_FILENO))) {
      failure = errno;
    } else {
      ::execve(argv[0], argv, environ);
      failure = errno;
    }
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t got = 0;
  // With the parent's write end closed, read returns 0 as soon as exec closes the child's end, or
  // the errno that the child wrote. An open write end here would block the read forever.
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got <= 0) return 0;
  ::waitpid(pid, nullptr, 0);
  pid = -1;
  return failure;
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& workingDir, SpawnOptions options) {
  static std::atomic<int> sequence{0};
  // The process id separates test processes running at once; the counter separates programs within
  // one process.
  const std::string stem = "spawned-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
  outPath_ = std::filesystem::temp_directory_path() / (stem + ".out");
  errPath_ = std::filesystem::temp_directory_path() / (stem + ".err");

  // Everything the child needs is made before the fork.
  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvText, so it must be complete before this loop and stay unchanged
  // until the exec.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = workingDir.string();
  const std::string out = outPath_.string();
  const std::string err = errPath_.string();

  const int failure = forkAndExec(argv.data(), dir.c_str(), out.c_str(),
                                  options.errorsToOutput ? nullptr : err.c_str(), pid_);
  if (failure != 0)
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failure));
}

SpawnedProgram::~SpawnedProgram() {
  // The test for a positive id matters: kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(outPath_, ignored);
  std::filesystem::remove(errPath_, ignored);
}

std::optional<int> SpawnedProgram::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exitStatus_;
  int status = 0;
  const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) return std::nullopt;
  // A reaped id can be reused by the system, so it is forgotten at once; later calls return the
  // stored status.
  pid_ = -1;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

void SpawnedProgram::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // This tests whether a status is present, not its value, so an exit status of 0 counts as ended.
  if (waitForExit(grace)) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  exitStatus_ = -1;
}

std::string SpawnedProgram::output() const {
  return readFile(outPath_);
}
std::string SpawnedProgram::errors() const {
  return readFile(errPath_);
}

std::filesystem::path builtProgram(const std::string& name) {
  const std::filesystem::path& build = buildDir();
  // A program in tests/ wins over one of the same name in bin/. The bin/ path is returned
  // unchecked.
  if (std::filesystem::exists(build / "tests" / name)) return build / "tests" / name;
  return build / "bin" / name;
}

} // namespace vantrel::testing
