#include "spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_paths.h"
#include "wait_until.h"

extern char** environ;

namespace vantrel::testing {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& workingDir) {
  static std::atomic<int> sequence{0};
  const std::string stem = "spawned-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
  outPath_ = std::filesystem::temp_directory_path() / (stem + ".out");
  errPath_ = std::filesystem::temp_directory_path() / (stem + ".err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);

  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
}

SpawnedProgram::~SpawnedProgram() {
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
  pid_ = -1;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

std::string SpawnedProgram::output() const {
  return readFile(outPath_);
}
std::string SpawnedProgram::errors() const {
  return readFile(errPath_);
}

std::filesystem::path builtProgram(const std::string& name) {
  const std::filesystem::path& build = buildDir();
  if (std::filesystem::exists(build / "tests" / name)) return build / "tests" / name;
  return build / "bin" / name;
}

} // namespace vantrel::testing
