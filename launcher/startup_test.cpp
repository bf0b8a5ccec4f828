/*
 * Runs readJson and checkForDisableEnvVariable against real files and environment variables. The
 * ReadJsonTest fixture writes two configuration files into a temporary directory, makes it the
 * working directory and gives readJson a hook that parses the main file from there. The cases then
 * vary where the API key comes from and look at the run state, the context and the file text left
 * on disk.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;

class ReadJsonTest : public ::testing::Test {
 protected:
  ReadJsonTest()
      : cwd_(dir_.path()), console_(consoleText_, false), ctx_{.state = state_, .console = console_} {
    dir_.write("config/config.json", kConfig);
    dir_.write("config/apm-config.json", R"({"zookeeper": {"endpoint": "zk:1"}})");
    hooks_.masterConfig = []() -> Result<nlohmann::json> {
      std::ifstream in("config/config.json");
      return nlohmann::json::parse(in);
    };
  }
  static constexpr const char* kConfig =
      R"({"General": {"APIkey": "file-key", "Device": "d"}, "Osric_Code": {"Mode": 0}})";

  TempDir dir_;
  ScopedWorkingDir cwd_;
  RunState state_;
  std::ostringstream consoleText_;
  Console console_;
  LauncherContext ctx_;
  StartupHooks hooks_;
};

TEST_F(ReadJsonTest, KeyFromTheEnvironmentIsWrittenBack) {
  ScopedEnv key("VANX_API_KEY", "env-key");
  ctx_.options.apiKeyOption = "option-key";
  ASSERT_TRUE(readJson(ctx_, hooks_));
  EXPECT_EQ(state_.Api_key_Flag.loadOr(), "env-key");
  EXPECT_EQ(ctx_.apiKey(), "env-key");
  EXPECT_EQ(ctx_.Param.zookeeper.endpoint, "zk:1");
  // The input was one compact line, so this text with its one-space indent shows that the file was
  // written out again as a whole.
  EXPECT_EQ(dir_.read("config/config.json"), R"({
 "General": {
  "APIkey": "env-key",
  "Device": "d"
 },
 "Osric_Code": {
  "Mode": 0
 }
})");
}

TEST_F(ReadJsonTest, KeyFromTheOptionWhenTheEnvironmentHasNone) {
  // An empty variable counts as no key, so the option is used.
  ScopedEnv key("VANX_API_KEY", "");
  ctx_.options.apiKeyOption = "option-key";
  ASSERT_TRUE(readJson(ctx_, hooks_));
  EXPECT_EQ(state_.Api_key_Flag.loadOr(), "option-key");
  EXPECT_NE(dir_.read("config/config.json").find("\"APIkey\": \"option-key\""), std::string::npos);
}

TEST_F(ReadJsonTest, KeyOnlyInTheFileLeavesTheFileAlone) {
  ScopedEnv key("VANX_API_KEY", nullptr);
  ASSERT_TRUE(readJson(ctx_, hooks_));
  EXPECT_EQ(state_.Api_key_Flag.loadOr(), "");
  EXPECT_EQ(ctx_.apiKey(), "file-key");
  // A rewrite would have indented the text, so equality with the compact kConfig shows the file
  // was not written.
  EXPECT_EQ(dir_.read("config/config.json"), kConfig);
}

TEST_F(ReadJsonTest, AConfigurationWithoutGeneralCannotTakeTheKey) {
  ScopedEnv key("VANX_API_KEY", "env-key");
  // Valid JSON without a General section: the key has no place to go, and readJson reports
  // failure.
  dir_.write("config/config.json", R"({"Osric_Code": {}})");
  EXPECT_FALSE(readJson(ctx_, hooks_));
}

TEST(AgentEnableCheckTest, OnlyAMissingOrFalseVariableStops) {
  // A null value stands for an unset variable, which stops the agent, while an empty one does not.
  struct Case {
    const char* value;
    bool stops;
  } cases[] = {{nullptr, true}, {"FALSE", true}, {"False", true},
               {"no", false},   {"", false},     {"true", false}};
  for (const auto& c : cases) {
    ScopedEnv enable("VANTREL_AM_ENABLE_AGENT", c.value);
    std::ostringstream out;
    Console console(out, false);
    auto stop = checkForDisableEnvVariable(console);
    EXPECT_EQ(stop.has_value(), c.stops) << (c.value ? c.value : "unset");
    // Stopping carries exit code 0, and value_or also yields 0 for the cases that go on, so this
    // holds for both.
    EXPECT_EQ(stop.value_or(0), 0);
    EXPECT_EQ(out.str().empty(), !c.stops);
  }
}

} // namespace
} // namespace vantrel::launcher
