#pragma once
// A program started by a test: its own working directory, standard output and error captured in
// files, killed (SIGKILL) and reaped when the object goes away if it has not ended.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

class SpawnedProgram {
 public:
  // Starts `program` with `args` in `workingDir`; throws std::runtime_error if it cannot start.
  SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& workingDir);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // The exit status once the program has ended within `timeout` (-1 when a signal ended it), or
  // nothing if it is still running.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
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
