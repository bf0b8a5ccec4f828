#include "shifts.h"

#include <gtest/gtest.h>

#include "launcher_testbed.h"

namespace vantrel::launcher {
namespace {

// The migration marker records that every model file under data/models, shift folders included,
// was migrated: moving it with a shift's set would make the next start migrate again.
TEST(ShiftModelSetsTest, MigrationMarkerStaysInTheModelFolder) {
  testing::LauncherTestbed bed;
  const auto& dir = bed.dir;
  RunState& state = bed.state;
  LauncherContext& ctx = bed.ctx;
  const std::string marker = std::string(safe_redis::kMigrationMarkerName);
  dir.write("data/models/" + marker, "current");
  dir.write("data/models/model_1", "shift one");
  dir.write("data/models/2/model_1", "shift two");
  dir.write("data/models/2/" + marker, "packed by an older launcher");

  packModels(ctx);
  EXPECT_EQ(dir.read("data/models/1/model_1"), "shift one");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/models/1" / marker));

  state.Shift.store("2");
  unpackModels(ctx);
  EXPECT_EQ(dir.read("data/models/model_1"), "shift two");
  EXPECT_EQ(dir.read("data/models/" + marker), "current");
  EXPECT_EQ(dir.read("data/models/2/" + marker), "packed by an older launcher");
}

} // namespace
} // namespace vantrel::launcher
