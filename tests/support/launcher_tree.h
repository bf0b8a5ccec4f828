#pragma once
// An installed tree for whole-program tests of the launcher: a copy of one built launcher edition
// in bin/, the sample configuration, lib/redis/src/redis-server and redis-cli linked to the
// system's, and modules under lib/. A module is either a fake — a shell script that records
// "<pid> <path> <arguments>" in calls.log and idles, or the module stand-in (tools/standins), which
// records the same line (without the blank the script leaves after an empty argument list) and
// also plays the training programs — or a link to a built program (the real data and alert
// modules, for tests of the agent as a whole).

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spawned_program.h"
#include "temp_dir.h"

namespace vantrel::testing {

// The sample configuration's API key, and the outside programs and modules of the delivered
// edition's list under lib/.
inline constexpr const char* kSampleApiKey = "demo0123456789abcdef0123456789ab";
inline constexpr const char* kModules[] = {"Warden", "Osric2_Alert", "Osric2_Output", "Marrow", "Kelp1", "Ferry"};

inline bool alive(int pid) {
  return ::kill(pid, 0) == 0;
}

class LauncherTree {
 public:
  enum class Modules { Scripts, StandIns };
  // `launcher`: the built executable's name ("launcher", "launcher-machine-intelligence", ...).
  // `realModules` maps names of `modules` ("Osric2_Output") to built programs ("apmfeed") that take
  // their place instead of a fake.
  LauncherTree(const std::string& launcher, const std::vector<std::string>& modules, Modules kind,
               const std::map<std::string, std::string>& realModules = {});
  // Kills whatever a failed test left behind (every process recorded in calls.log).
  ~LauncherTree();
  LauncherTree(const LauncherTree&) = delete;
  LauncherTree& operator=(const LauncherTree&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string read(const std::string& relative) const { return dir_.read(relative); }
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    return dir_.write(relative, content);
  }
  // The recorded command lines, "<pid> <path> <arguments>", in the order written.
  std::vector<std::string> calls() const;
  // The launcher's daily log, all days together.
  std::string log() const;
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  // Standard output and error of the launcher, as one text.
  std::string output() const { return launcher_ ? launcher_->output() : std::string(); }

  // Starts bin/<launcher> with `args`; `enable` is VANTREL_AM_ENABLE_AGENT (nullptr: unset). The
  // stand-ins record into calls.log (VANTREL_STANDIN_CALLS); the test's other variables pass on.
  void start(const std::vector<std::string>& args, const char* enable);
  int pid() const { return launcher_->pid(); }
  // The exit status once the launcher ended within `limit`.
  std::optional<int> waitExit(std::chrono::milliseconds limit) { return launcher_->waitForExit(limit); }

 private:
  std::string launcher_name_;
  TempDir dir_;
  std::unique_ptr<SpawnedProgram> launcher_;
};

// The process id at the start of a recorded command line.
int callPid(const std::string& call);
// The command line without its process id.
std::string callLine(const std::string& call);

} // namespace vantrel::testing
