#pragma once
// For the launcher's unit tests: a context of its own in a temporary working directory (with
// data/logs, so the launcher log is written), its own run state, and a console that prints into a
// string. The test's thread runs in that directory while the testbed lives.

#include <filesystem>
#include <sstream>
#include <string>

#include "launcher_context.h"
#include "support/temp_dir.h"

namespace vantrel::launcher::testing {

struct LauncherTestbed {
  LauncherTestbed() { std::filesystem::create_directories("data/logs"); }

  // Everything the launcher logged so far, all days together.
  std::string log() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "data/logs")) {
      all += vantrel::testing::readFile(entry.path());
    }
    return all;
  }
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  std::string printed() const { return consoleText.str(); }

  vantrel::testing::TempDir dir;
  vantrel::testing::ScopedWorkingDir cwd{dir.path()};
  RunState state;
  std::ostringstream consoleText;
  Console console{consoleText, false};
  LauncherContext ctx{.state = state, .console = console};
};

} // namespace vantrel::launcher::testing
