// The systemd units of the installed tree pass systemd's own check (systemd-analyze verify: known
// directives and values, executables that exist), with the installation folder filled in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/installed_tree.h"
#include "support/spawned_program.h"

namespace vantrel {
namespace {

using ::testing::HasSubstr;

TEST(ServiceUnitTest, InstalledUnitsPassSystemdsCheck) {
  const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  testing::InstalledTree tree;
  const auto units = tree.path() / "share/systemd";
  EXPECT_THAT(tree.read("share/systemd/vantrel-agent.service"),
              HasSubstr("ExecStart=" + (tree.path() / "bin/launcher").string() + "\n"));
  EXPECT_THAT(tree.read("share/systemd/vantrel-agent.service"),
              HasSubstr("WorkingDirectory=" + tree.path().string() + "\n"));
  testing::SpawnedProgram verify(
      analyze,
      {"verify", "--man=no", (units / "vantrel-agent.service").string(),
       (units / "vantrel-agent-health.service").string(), (units / "vantrel-agent-health.timer").string()},
      units, testing::SpawnOptions{.errorsToOutput = true});
  EXPECT_EQ(verify.waitForExit(std::chrono::seconds(60)), 0) << verify.output();
  EXPECT_EQ(verify.output(), "");
}

} // namespace
} // namespace vantrel
