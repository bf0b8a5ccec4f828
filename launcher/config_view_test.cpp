/*
 * Checks decoding, loading and writing back of the launcher's configuration. Decoding is tested on
 * literal documents, with emphasis on what survives a mismatch and how the error names the key.
 * Loading and writing run in a temporary working directory, because those functions use fixed
 * relative paths under config/.
 */
#include "config_view.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedWorkingDir;
using testing::TempDir;

TEST(ConfigViewTest, MatchesKeysIgnoringCaseAndLetsTheLastOneWin) {
  mainjason view;
  // The lower-case "general" must reach General, and of "apikey" and "APIKEY" the later one in the
  // text must win.
  ASSERT_TRUE(decodeConfigView(R"({"general": {"apikey": "first", "APIKEY": "second", "Unknown": 1},
    "Osric_Code": {"GlimmerExporter": {"Mode": 1}}, "Networking": {"Enabled": true},
    "Health_groups": [{"RootCause": {"Enabled": false}}, {"RootCause": {"Enabled": true}}],
    "ComputerVision": {"ImageSources": [{"AssetID": "cam1", "GroupID": 4}]}})",
                               view));
  EXPECT_EQ(view.General.APIkey, "second");
  EXPECT_EQ(view.Osric_Code.GlimmerExporterMode, 1);
  EXPECT_TRUE(view.Networking.Enabled);
  ASSERT_EQ(view.Health_groups.size(), 2u);
  EXPECT_TRUE(view.Health_groups[1].RootCauseEnabled);
  ASSERT_EQ(view.ComputerVision.ImageSources.size(), 1u);
  EXPECT_EQ(view.ComputerVision.ImageSources[0].GroupID, 4);
  // An absent section has to leave this empty, so that it can be told from one whose thresholds
  // are zero.
  EXPECT_FALSE(view.Monitoring_Alert_Threshold.has_value());

  // A second document changes only what it holds.
  ASSERT_TRUE(decodeConfigView(R"({"zookeeper": {"endpoint": "zk:2181"}, "http": {}})", view));
  EXPECT_EQ(view.zookeeper.endpoint, "zk:2181");
  EXPECT_EQ(view.General.APIkey, "second");
}

TEST(ConfigViewTest, TypeMismatchKeepsTheOtherMembers) {
  mainjason view;
  // General is decoded before Networking, so the flag being set shows that decoding went on after
  // the mismatch.
  auto result = decodeConfigView(R"({"General": {"APIkey": 5}, "Networking": {"Enabled": true}})", view);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), R"(key "General.APIkey" holds a number, expected a string)");
  EXPECT_TRUE(view.Networking.Enabled);
  EXPECT_FALSE(decodeConfigView("{\"General\": ", view));
}

// Expected keys use the view's spelling, as in the row with "osric_code", and carry no list index.
TEST(ConfigViewTest, MismatchesNameTheWholeKeyAndBothTypes) {
  struct Case {
    const char* document;
    const char* error;
  } cases[] = {
      {R"({"osric_code": {"GlimmerExporter": {"Mode": 1.5}}})",
       R"(key "Osric_Code.GlimmerExporter.Mode" holds a number, expected an integer)"},
      {R"({"Networking": {"Enabled": "yes"}})",
       R"(key "Networking.Enabled" holds a string, expected a boolean)"},
      {R"({"Health_groups": {}})", R"(key "Health_groups" holds an object, expected a list)"},
      {R"({"Health_groups": [{"RootCause": []}]})",
       R"(key "Health_groups.RootCause" holds a list, expected an object)"},
      {R"({"ComputerVision": {"ImageSources": [1]}})",
       R"(key "ComputerVision.ImageSources" holds a list with a number in it, expected a list of objects)"},
      {R"([1, 2])", "the document is a list, expected an object"},
  };
  for (const auto& c : cases) {
    mainjason view;
    auto result = decodeConfigView(c.document, view);
    ASSERT_FALSE(result) << c.document;
    EXPECT_EQ(result.error().message(), c.error);
  }
}

TEST(ConfigViewTest, LoadReportsMissingAndMalformedFilesOnTheConsole) {
  TempDir dir;
  ScopedWorkingDir cwd(dir.path());
  std::ostringstream console;
  // This edition also reads apm-config.json, so two messages are expected, and the view keeps its
  // defaults.
  auto view = loadConfigView(kDeliveredEdition, false, console);
  EXPECT_EQ(view.General.APIkey, "");
  EXPECT_EQ(console.str(),
            "config reading open config/config.json: no such file or directory\n"
            "config reading open config/apm-config.json: no such file or directory\n");

  dir.write("config/config.json", R"({"General": {"APIkey": "key"}})");
  dir.write("config/apm-config.json", "not json");
  // Drops the messages of the first load, so that the next check sees only those of the second.
  console.str("");
  view = loadConfigView(kDeliveredEdition, false, console);
  EXPECT_EQ(view.General.APIkey, "key");
  // rfind with position 0 tests for a prefix; the wording after it isn't fixed here.
  EXPECT_EQ(console.str().rfind("config Parsing config/apm-config.json: ", 0), 0u);
}

TEST(ResolveApiKeyTest, EnvironmentThenOptionThenCurrent) {
  EXPECT_EQ(resolveApiKey("cur", "env", "opt"), "env");
  EXPECT_EQ(resolveApiKey("cur", "", "opt"), "opt");
  EXPECT_EQ(resolveApiKey("cur", "", ""), "cur");
}

// Keys are sorted by byte, so "General" precedes "a"; 2.50 is written as 2.5, and empty containers
// stay on one line.
TEST(WriteApiKeyBackTest, SortedOneSpaceIndentNoTrailingLineBreak) {
  TempDir dir;
  ScopedWorkingDir cwd(dir.path());
  std::filesystem::create_directories("config");
  // A fixed umask makes the mode predictable: 0644 with 022 taken off is still 0644. It applies to
  // the whole process, so the old one is put back.
  mode_t previous = umask(022);
  auto master = nlohmann::json::parse(
      R"({"b": [1, 2.50, {"z": "<", "a": []}], "General": {"Device": "d", "APIkey": "old"}, "a": {}})");
  ASSERT_TRUE(writeApiKeyBack(master, "new-key"));
  umask(previous);
  EXPECT_EQ(dir.read("config/config.json"), R"({
 "General": {
  "APIkey": "new-key",
  "Device": "d"
 },
 "a": {},
 "b": [
  1,
  2.5,
  {
   "a": [],
   "z": "\u003c"
  }
 ]
})");
  struct stat info {};
  ASSERT_EQ(stat("config/config.json", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  EXPECT_FALSE(writeApiKeyBack(nlohmann::json::parse(R"({"General": "x"})"), "k"));
  EXPECT_FALSE(writeApiKeyBack(nlohmann::json::parse(R"({})"), "k"));
}

} // namespace
} // namespace vantrel::launcher
