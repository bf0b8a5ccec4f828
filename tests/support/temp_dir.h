#pragma once
// A directory under the system's temporary folder that is removed with everything in it when the
// object goes away. Tests use it as a working directory or an installed tree.

#include <filesystem>
#include <string>

namespace vantrel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the relative path, creating parent folders.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Runs the calling thread in `dir` until the object goes away (tests of code that uses
// relative paths such as "config/config.json").
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sets an environment variable for the lifetime of the object and restores the old state.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value); // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool hadValue_ = false;
  std::string oldValue_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

} // namespace vantrel::testing
