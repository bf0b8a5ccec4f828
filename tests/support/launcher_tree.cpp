#include "launcher_tree.h"

#include <fstream>

#include "installed_tree.h"
#include "test_paths.h"

namespace vantrel::testing {

LauncherTree::LauncherTree(const std::string& launcher, const std::vector<std::string>& modules, Modules kind,
                           const std::map<std::string, std::string>& realModules)
    : launcher_name_(launcher) {
  std::filesystem::create_directories(dir_.path() / "bin");
  std::filesystem::copy_file(buildDir() / "bin" / launcher, dir_.path() / "bin" / launcher);
  std::filesystem::create_directories(dir_.path() / "config");
  for (const char* config : {"config.json", "apm-config.json"}) {
    std::filesystem::copy_file(sourceDir() / "packaging/config" / config, dir_.path() / "config" / config);
  }
  std::filesystem::create_directories(dir_.path() / "lib/redis/src");
  std::filesystem::create_symlink("/usr/bin/redis-server", dir_.path() / "lib/redis/src/redis-server");
  // The editions other than the delivered one make the client executable before they start Redis.
  std::filesystem::create_symlink("/usr/bin/redis-cli", dir_.path() / "lib/redis/src/redis-cli");
  for (const auto& name : modules) {
    const auto module = dir_.path() / "lib" / name;
    if (auto real = realModules.find(name); real != realModules.end()) {
      std::filesystem::create_symlink(builtProgram(real->second), module);
    } else if (kind == Modules::StandIns) {
      std::filesystem::copy_file(builtProgram("module_standin"), module);
    } else {
      // Records "<pid> <path> <args>" and becomes an idle process with the same pid.
      dir_.write("lib/" + name, "#!/bin/sh\necho \"$$ $0 $*\" >> calls.log\nexec sleep 1000\n");
      std::filesystem::permissions(module, std::filesystem::perms::owner_all);
    }
  }
}

LauncherTree::~LauncherTree() {
  for (const auto& call : calls()) ::kill(callPid(call), SIGKILL);
}

std::vector<std::string> LauncherTree::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.path() / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LauncherTree::log() const {
  return launcherLogIn(dir_.path());
}

void LauncherTree::start(const std::vector<std::string>& args, const char* enable) {
  ScopedEnv enableAgent("VANTREL_AM_ENABLE_AGENT", enable);
  ScopedEnv apiKey("VANX_API_KEY", nullptr);
  ScopedEnv calls("VANTREL_STANDIN_CALLS", (dir_.path() / "calls.log").c_str());
  launcher_ = std::make_unique<SpawnedProgram>(dir_.path() / "bin" / launcher_name_, args, dir_.path(),
                                               SpawnOptions{.errorsToOutput = true});
}

int callPid(const std::string& call) {
  return std::stoi(call.substr(0, call.find(' ')));
}

std::string callLine(const std::string& call) {
  return call.substr(call.find(' ') + 1);
}

} // namespace vantrel::testing
