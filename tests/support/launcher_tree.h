#pragma once
// An installed tree for whole-program tests of the launcher: a copy of the built launcher, the
// sample configuration, the system's redis-server where the tree expects it, and fake modules
// that record "<pid> <path> <args>" in calls.log and idle; chosen modules can be the built
// programs instead.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/installed_tree.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace vantrel::testing {

inline constexpr const char* kSampleApiKey = "demo0123456789abcdef0123456789ab"; // the sample config's key
inline constexpr const char* kModules[] = {"Warden", "Osric2_Alert", "Osric2_Output",
                                           "Marrow", "Kelp1",        "Ferry"};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool alive(int pid) {
  return ::kill(pid, 0) == 0;
}

// An installed tree with the launcher, the sample configuration and fake modules.
class LauncherTree {
 public:
  // `realModules` maps module names ("Osric2_Output") to built programs ("apmfeed") that take
  // their place instead of a fake.
  explicit LauncherTree(const std::map<std::string, std::string>& realModules = {}) {
    std::filesystem::create_directories(dir_.path() / "bin");
    std::filesystem::copy_file(buildDir() / "bin/launcher", dir_.path() / "bin/launcher");
    for (const char* config : {"config.json", "apm-config.json"}) {
      std::filesystem::create_directories(dir_.path() / "config");
      std::filesystem::copy_file(sourceDir() / "packaging/config" / config, dir_.path() / "config" / config);
    }
    std::filesystem::create_directories(dir_.path() / "lib/redis/src");
    std::filesystem::create_symlink("/usr/bin/redis-server", dir_.path() / "lib/redis/src/redis-server");
    for (const char* name : kModules) {
      if (auto real = realModules.find(name); real != realModules.end()) {
        std::filesystem::create_symlink(builtProgram(real->second), dir_.path() / "lib" / name);
        continue;
      }
      // Records "<pid> <path> <args>" and becomes an idle process with the same pid.
      auto script = dir_.write(std::string("lib/") + name,
                               "#!/bin/sh\necho \"$$ $0 $*\" >> calls.log\nexec sleep 1000\n");
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
  }
  ~LauncherTree() {
    // Whatever a failed test left behind.
    for (const auto& line : calls()) ::kill(std::stoi(line.substr(0, line.find(' '))), SIGKILL);
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::vector<std::string> calls() const { return readLines(dir_.path() / "calls.log"); }
  std::string read(const std::string& relative) const { return dir_.read(relative); }
  std::string log() const { return launcherLogIn(dir_.path()); }
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  // Standard output and error of the launcher, as one text.
  std::string output() const { return launcher_ ? launcher_->output() : std::string(); }

  // Starts bin/launcher with `args`; `enable` is VANTREL_AM_ENABLE_AGENT (nullptr: unset).
  void start(const std::vector<std::string>& args, const char* enable) {
    ScopedEnv enableAgent("VANTREL_AM_ENABLE_AGENT", enable);
    ScopedEnv apiKey("VANX_API_KEY", nullptr);
    launcher_ = std::make_unique<SpawnedProgram>(dir_.path() / "bin/launcher", args, dir_.path(),
                                                 SpawnOptions{.errorsToOutput = true});
  }
  int pid() const { return launcher_->pid(); }
  // The exit status once the launcher ended within `limit`.
  std::optional<int> waitExit(std::chrono::milliseconds limit) { return launcher_->waitForExit(limit); }

 private:
  TempDir dir_;
  std::unique_ptr<SpawnedProgram> launcher_;
};

} // namespace vantrel::testing
