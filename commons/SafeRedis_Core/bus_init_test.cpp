/*
 * Checks bus start-up from end to end and, in two plain tests, the search for config.json. The
 * fixture builds a temporary tree; start() sets a command line, enters the work directory and
 * calls the module or launcher entry point, and the tests then read the process-wide bus state or
 * the error. That state outlives a single test, so the fixture clears it at the end.
 */
#include "SafeRedis_Core/bus_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SafeRedis_Core/build_constants.h"
#include "SafeRedis_Core/bus_state.h"
#include "SafeRedis_Core/key_derivation.h"
#include "SafeRedis_Core/master_config.h"
#include "SafeRedis_Core/model_migration.h"
#include "support/temp_dir.h"
#include "util/options.h"

namespace vantrel::safe_redis {
namespace {

using vantrel::testing::ScopedEnv;
using vantrel::testing::ScopedWorkingDir;
using vantrel::testing::TempDir;

// Runs start-up in <temp>/work, so that both the working directory's config/ and the "../config"
// fall-back lie inside the temporary tree.
class BusInitTest : public ::testing::Test {
 protected:
  BusInitTest() { std::filesystem::create_directories(work()); }
  ~BusInitTest() override { setBusStateForTest({}); }

  std::filesystem::path work() const { return root_.path() / "work"; }
  void writeConfig(const std::string& relative, const std::string& json) const {
    root_.write(relative, json);
  }

  // Every shared option is given, so no value leaks from one test into the next.
  Result<void> start(std::vector<std::string> extra, bool launcher = false) {
    // The extra arguments come after these defaults and the last value of an option wins, which is
    // how "-VANX_API_KEY=from-option" replaces the empty one.
    std::vector<std::string> args = {"test", "-VANX_API_KEY=", "-crypto=None", "-security=false",
                                     "-cv=false"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    // argv points into the strings of args, so args must not change from here until start-up has
    // parsed them.
    for (const auto& a : args) argv.push_back(a.c_str());
    options::setCommandLine(static_cast<int>(argv.size()), argv.data());
    ScopedWorkingDir inWork(work());
    return launcher ? Intialization(false) : Intialization();
  }

  TempDir root_;
  // Hides an api_key variable of the surrounding environment, which would otherwise take
  // precedence over config.json.
  ScopedEnv noEnvKey_{"api_key", nullptr};
};

TEST_F(BusInitTest, ApiKeyPrecedenceOptionThenVariableThenConfig) {
  writeConfig("work/config/config.json", R"({"General": {"APIkey": "from-config"}})");
  struct Case {
    const char* option;
    const char* variable;
    std::string expected;
  };
  // An empty option or variable counts as absent: the third and fourth rows show that an empty and
  // an unset variable both fall through to config.json.
  const Case cases[] = {
      {"from-option", "from-variable", "from-option"},
      {"", "from-variable", "from-variable"},
      {"", "", "from-config"},
      {"", nullptr, "from-config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv variable("api_key", c.variable);
    auto started = start({std::string("-VANX_API_KEY=") + c.option});
    ASSERT_TRUE(started) << started.error().message();
    const BusState& state = busState();
    EXPECT_EQ(state.api_key, c.expected);
    EXPECT_TRUE(state.device_mac_address.ends_with(kMacSuffixDefault));
    // The expected key is rebuilt from the MAC string that start-up found, so the test does not
    // depend on the machine's address.
    EXPECT_EQ(state.Secret_key, generate_key(c.expected, state.device_mac_address));
    EXPECT_FALSE(state.cryptoOff);
  }
}

TEST_F(BusInitTest, FailuresThatStopStartUp) {
  struct Case {
    const char* what;
    const char* config; // nullptr: no file at all
    std::vector<std::string> args;
    std::string message;
  };
  // The first message names the parent location because it is the last one tried. Two rows pass an
  // API key and still fail: the "General" object is required even when the key comes from an
  // option.
  const Case cases[] = {
      {"no config.json",
       nullptr,
       {},
       "secure bus start-up: reading config.json: open ..//config//config.json: No such file or directory"},
      {"not JSON",
       "{oops",
       {"-VANX_API_KEY=k"},
       "secure bus start-up: config.json has no \"General\" object"},
      {"General not an object",
       R"({"General": "x"})",
       {"-VANX_API_KEY=k"},
       "secure bus start-up: config.json has no \"General\" object"},
      {"APIkey missing",
       R"({"General": {}})",
       {},
       "secure bus start-up: no API key: the option -VANX_API_KEY and the variable api_key are empty and "
       "config.json has no text \"General\"/\"APIkey\""},
      {"APIkey not text",
       R"({"General": {"APIkey": 5}})",
       {},
       "secure bus start-up: no API key: the option -VANX_API_KEY and the variable api_key are empty and "
       "config.json has no text \"General\"/\"APIkey\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(work() / "config");
    if (c.config != nullptr) writeConfig("work/config/config.json", c.config);
    auto started = start(c.args);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), c.message);
  }
}

TEST_F(BusInitTest, ModuleFallsBackToParentConfigAndHonoursOptions) {
  writeConfig("config/config.json", R"({"General": {"APIkey": "parent-key"}})");
  struct Case {
    std::vector<std::string> args;
    std::string suffix;
    bool cryptoOff;
  };
  // -security drops the suffix even when -cv is given. The value of -crypto may be the next
  // argument or follow an equals sign.
  const Case cases[] = {
      {{"-cv"}, std::string(kMacSuffixCv), false},
      {{"-cv", "-security"}, "", false},
      {{"-crypto", "OPENBUS_482"}, std::string(kMacSuffixDefault), true},
      {{"-crypto=openbus_482"}, std::string(kMacSuffixDefault), false}, // other letter case still enciphers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto started = start(c.args);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(busState().api_key, "parent-key");
    const std::string& mac = busState().device_mac_address;
    EXPECT_TRUE(mac.ends_with(c.suffix));
    // Either a full address of 17 characters (six pairs and five separators) or, where none was
    // found, the suffix alone. With an empty suffix ends_with is true for any string, so this
    // length check is what tests that row.
    EXPECT_TRUE(mac.size() == c.suffix.size() + 17 || mac.size() == c.suffix.size()) << mac;
    EXPECT_EQ(busState().cryptoOff, c.cryptoOff);
  }
}

TEST_F(BusInitTest, LauncherUsesApiKeyOnlyKeyAfterMigration) {
  // The launcher also accepts the old "config.jsn" name.
  writeConfig("work/config/config.jsn", R"({"General": {"APIkey": "0123456789abcdef0123456789abcdef"}})");
  // The directory has no model files to convert, but the migration must still leave its marker in
  // it.
  std::filesystem::create_directories(work() / "data/models");
  auto started = start({}, /*launcher=*/true);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(busState().Secret_key, generate_key_1("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(std::filesystem::exists(work() / "data/models" / kMigrationMarkerName));
}

TEST(MasterConfigTest, LocationsPerVariant) {
  // The module variant ignores the Glimmer flag: true is passed and the ordinary locations come
  // back. The paths are listed in search order and compared as text, doubled slashes included.
  EXPECT_EQ(configLocations(BusVariant::Module, true, "/w", "/h"),
            (std::vector<std::string>{"/w/config/config.json", "..//config//config.json"}));
  EXPECT_EQ(configLocations(BusVariant::Launcher, false, "/w", "/h"),
            (std::vector<std::string>{"/w/config/config.json", "..//config//config.json",
                                      "/w//config//config.jsn", "..//config//config.jsn"}));
  EXPECT_EQ(
      configLocations(BusVariant::Launcher, true, "/w", "/h"),
      (std::vector<std::string>{
          "/h/app-data/Ostrum_Plus/config/config.json", "..//..//app-data//Ostrum_Plus/config/config.json",
          "/h/app-data//Ostrum//config//config.jsn", "..//..//app-data//Ostrum//config//config.jsn"}));
}

TEST(MasterConfigTest, FirstFileThatOpensWinsAndNonObjectsAreEmpty) {
  TempDir dir;
  const auto a = dir.write("a.json", R"({"General": {"APIkey": "A"}, "n": 1})").string();
  const auto b = dir.write("b.json", R"({"General": {"APIkey": "B"}})").string();
  const auto list = dir.write("list.json", "[1, 2]").string();
  const auto missing = (dir.path() / "missing.json").string();

  auto first = readMasterConfig({missing, a, b});
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["General"]["APIkey"], "A");
  // The list file opens, so the search stops there: its content is not an object and gives an
  // empty one, and a.json is not tried.
  auto array = readMasterConfig({list, a});
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->is_object() && array->empty());
  // When no file opens, the error is that of the last location.
  auto none = readMasterConfig({a + ".no", missing});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "open " + missing + ": No such file or directory");
}

} // namespace
} // namespace vantrel::safe_redis
