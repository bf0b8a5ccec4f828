#include "local_ui.h"

#include <gtest/gtest.h>

#include "child_process.h"
#include "launcher_testbed.h"
#include "support/spawned_program.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel::launcher {
namespace {

using vantrel::testing::ScopedEnv;

TEST(JavaVersionTest, ThirdWordOfTheVersionOutput) {
  struct Case {
    const char* output;
    const char* shown;
    std::int64_t major;
    bool parsed;
  } cases[] = {
      {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment (build 17.0.15+6)\n",
       "\"17.0.15\"", 17, true},
      {"openjdk version \"11.0.2\" 2019-01-15", "\"11.0.2\"", 11, true},
      {"java version \"21\" 2023-09-19 LTS", "\"21\"", 21, true},
      {"java version \"1.8.0_292\"\nJava(TM) SE Runtime Environment (build 1.8.0_292-b10)", "\"1.8.0_292\"",
       1, true},
      {"openjdk version abc", "abc", 0, false},
      {"openjdk version \"\" x", "\"\"", 0, false},
      {"a b ", "", 0, false},
      {"java  version \"17\"", "version", 0, false}, // single spaces: the empty word counts
  };
  for (const auto& c : cases) {
    auto version = readJavaVersion(c.output);
    ASSERT_TRUE(version) << c.output;
    EXPECT_EQ(version->shown, c.shown) << c.output;
    EXPECT_EQ(version->major, c.major) << c.output;
    EXPECT_EQ(version->parsed, c.parsed) << c.output;
  }
  for (const char* output : {"", "java", "Error: unavailable"}) {
    EXPECT_FALSE(readJavaVersion(output)) << output;
  }
}

// The UI of an APM edition (no Java check there): the javapath option as it is, the console port,
// and the API key on its command line but masked wherever the launcher shows that line.
TEST(LocalUiTest, StartsWithTheConsolePortAndKillsOnShutdown) {
  testing::LauncherTestbed bed;
  auto& ctx = bed.ctx;
  ScopedEnv calls("VANTREL_STANDIN_CALLS", (bed.dir.path() / "calls.log").c_str());
  ctx.edition = Edition{.APM = true};
  ctx.options.console = true;
  ctx.options.debug = true;
  ctx.options.consolePort = "9090";
  ctx.options.javapath = (vantrel::testing::sourceDir() / "tools/standins/java.sh").string();
  ctx.Param.General.APIkey = "s3cr3t-key";

  launchLocalUI(ctx);
  const int ui = bed.state.UIPID.load();
  ASSERT_GT(ui, 0);
  ASSERT_TRUE(vantrel::testing::waitUntil([&] { return bed.dir.read("calls.log").size() > 0; }));
  EXPECT_EQ(bed.dir.read("calls.log"),
            std::to_string(ui) + " " + ctx.options.javapath +
                " -jar -Dserver.port=9090 lib/pikel.jar pikel-view --vanx-api-key=s3cr3t-key &\n");
  EXPECT_TRUE(bed.logHas("[-] Launching UI on localhost:8989\n"));
  EXPECT_TRUE(bed.logHas(" --vanx-api-key=******** &\n"));
  EXPECT_FALSE(bed.logHas("s3cr3t-key"));
  EXPECT_EQ(bed.printed().find("s3cr3t-key"), std::string::npos);

  killLocalUI(ctx);
  EXPECT_TRUE(bed.logHas("[-] Killing UI on localhost:8989\n"));
  EXPECT_TRUE(vantrel::testing::waitUntil([&] { return childState(ui) == ChildState::Ended; }));
}

TEST(LocalUiTest, NothingWithoutTheConsoleOptionOrTheUiEdition) {
  for (Edition edition : {Edition{.APM = true}, Edition{.CV = true}}) {
    testing::LauncherTestbed bed;
    bed.ctx.edition = edition;
    bed.ctx.options.console = edition.CV;
    bed.ctx.options.javapath = "/nonexistent/java";
    launchLocalUI(bed.ctx);
    killLocalUI(bed.ctx);
    EXPECT_EQ(bed.state.UIPID.load(), 0);
    EXPECT_EQ(bed.log(), "");
  }
}

TEST(LocalUiTest, UiThatCannotStartIsLogged) {
  testing::LauncherTestbed bed;
  bed.ctx.edition = Edition{.Security = true};
  bed.ctx.options.console = true;
  bed.ctx.options.javapath = "/nonexistent/java";
  launchLocalUI(bed.ctx);
  killLocalUI(bed.ctx);
  EXPECT_EQ(bed.state.UIPID.load(), 0);
  EXPECT_TRUE(bed.logHas("[!] Unable to start the local UI: fork/exec /nonexistent/java: no such file"));
}

} // namespace
} // namespace vantrel::launcher
