#pragma once
// The agent as an operator installs it: `cmake --install` of this build into a temporary folder
// (bin/launcher, the modules and stand-ins under lib/, the sample configuration, the e-mail
// template and the link to the system's redis-server). Removed with everything in it when the
// object goes away.

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace vantrel::testing {

// Every daily log of the launcher in the tree `root` (data/logs/vantrel-main-<date>.log), in one
// text; empty until one exists.
std::string launcherLogIn(const std::filesystem::path& root);

class InstalledTree {
 public:
  // Installs the build; throws std::runtime_error with cmake's output when that fails.
  InstalledTree();

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string read(const std::string& relative) const { return dir_.read(relative); }
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    return dir_.write(relative, content);
  }
  std::string launcherLog() const { return launcherLogIn(dir_.path()); }

 private:
  TempDir dir_;
};

} // namespace vantrel::testing
