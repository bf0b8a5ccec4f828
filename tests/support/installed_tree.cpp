#include "installed_tree.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "spawned_program.h"
#include "test_paths.h"

namespace vantrel::testing {

InstalledTree::InstalledTree() {
  SpawnedProgram install(cmakeCommand(), {"--install", buildDir().string(), "--prefix", dir_.path().string()},
                         dir_.path(), SpawnOptions{.errorsToOutput = true});
  const auto status = install.waitForExit(std::chrono::minutes(2));
  if (status != 0) throw std::runtime_error("cmake --install failed:\n" + install.output());
}

std::string launcherLogIn(const std::filesystem::path& root) {
  std::string all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(root / "data/logs", ignored)) {
    if (entry.path().filename().string().starts_with("vantrel-main-")) all += readFile(entry.path());
  }
  return all;
}

} // namespace vantrel::testing
