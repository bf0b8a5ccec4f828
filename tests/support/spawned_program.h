#pragma once
// A program started by a test: its own working directory, standard output and error captured in
// files, killed (SIGKILL) and reaped when the object goes away if it has not ended. It is also
// killed when the test process dies, so a crashed test leaves no servers or modules behind.
//
// This is the one place where tests start programs; the servers of tests/support use it too.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct SpawnOptions {
  bool errorsToOutput = false; // standard error goes into the output, interleaved as written
};

class SpawnedProgram {
 public:
  // Starts `program` with `args` in `workingDir` and the test's environment; throws
  // std::runtime_error if it cannot start.
  SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& workingDir, SpawnOptions options = {});
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // The exit status once the program has ended within `timeout` (-1 when a signal ended it), or
  // nothing if it is still running.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // Asks the program to end (SIGTERM) and kills it when it has not ended within `grace`.
  void stop(std::chrono::milliseconds grace);
  // The process id while it runs (for signals a test sends), else -1.
  pid_t pid() const { return pid_; }
  std::string output() const; // standard output so far
  std::string errors() const; // standard error so far

 private:
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// The path of a program built into <build>/tests or <build>/bin.
std::filesystem::path builtProgram(const std::string& name);

} // namespace vantrel::testing
