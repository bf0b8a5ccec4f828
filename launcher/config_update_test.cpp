/*
 * Pins down, byte for byte, what the configuration rewriters leave on disk and in the log. The
 * table-driven suite runs updateConfigJson in a temporary working directory under a controlled
 * environment, then compares both JSON files and the log lines. The tests after it call the
 * single-key writers, the minutes conversion and the environment lookup directly, for failures and
 * conversions that the table covers only in part.
 */
#include "config_update.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "launcher_log.h"
#include "support/temp_dir.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;

// Each table case unsets all of these before applying its own values, so a variable left in the
// shell running the tests can't change a result.
const char* const kVariables[] = {
    "VANTREL_AM_EMAIL_FROM",
    "VANTREL_AM_EMAIL_HOST",
    "VANTREL_AM_EMAIL_PASSWORD",
    "VANTREL_AM_EMAIL_PORT",
    "VANTREL_AM_EMAIL_TO",
    "VANTREL_AM_EMAIL_USERNAME",
    "VANTREL_AM_ALERT_DATA_CAPTURE_DURATION_MINUTES",
    "VANTREL_AM_ENABLE_ON_ALERT",
    "VANTREL_AM_TRAINING_ROWS",
    "VANTREL_AM_IS_BUILD_MODEL",
    "VANTREL_AM_EMAIL_TRANSACTION_BASE_URL",
    "VANTREL_AM_OBSERVATION_WINDOW_MINUTES",
};

// Untouched sections keep member order and number spellings; touched ones come back sorted.
const char* const kConfigIn =
    R"({"Osric_Code": {"Mode": 0, "Email_Notification_Exporter": {"Smtp_host": "old",
  "smtp_port": 25}, "Mode_Storage": {"Max_Secs": 600, "Max_Rows": 1.50}, "Note": "a<b"},
 "General": {"APIkey": "k", "List": [], "Obj": {}, "Z": 1e3, "A": [1, {"y": 2, "x": 3}]},
 "AI_Alg2": {"TrainingRows": 1000, "IsBuildModel": true, "Weight": 0.5}})";
const char* const kApmConfigIn =
    R"({"http": {"transaction_endpoint": "old", "z": "<"}, "alert": {"wait_time": 60, "alert_modifier": 1},
"zookeeper": {"endpoint": ""}})";

// Spliced between AI_Alg2 and Osric_Code in the expected texts, since the top-level keys come out
// sorted; hence the leading two spaces and the closing comma and line break.
const char* const kGeneral = R"(  "General": {
    "APIkey": "k",
    "List": [],
    "Obj": {},
    "Z": 1e3,
    "A": [
      1,
      {
        "y": 2,
        "x": 3
      }
    ]
  },
)";

// An empty fallback leaves the line ending in the space after "setting", which the exact
// comparison requires.
std::string absentLine(const std::string& variable, const std::string& fallback) {
  return "Unable to find environment variable. Error (environment variable not found: " + variable +
         ") Falling back to default setting " + fallback;
}

// One run of updateConfigJson: variables named in `env` are set, the rest are absent. An empty
// value counts as set, so it produces no fallback log line, as the third table case shows.
struct OverrideCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string configIn;
  std::string configOut;
  std::string apmOut;
  std::vector<std::string> logLines;
};

class UpdateConfigJsonTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(UpdateConfigJsonTest, RewritesTheFilesByteForByte) {
  const auto& c = GetParam();
  TempDir dir;
  // updateConfigJson takes no paths and works below the current directory, so the directory must
  // be switched before the call.
  ScopedWorkingDir cwd(dir.path());
  dir.write("config/config.json", c.configIn);
  dir.write("config/apm-config.json", kApmConfigIn);
  std::filesystem::create_directories(dir.path() / "data/logs");
  // The guards have to live past the call to updateConfigJson, which reads the environment they
  // hold in place. A null value unsets a variable.
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* variable : kVariables) env.push_back(std::make_unique<ScopedEnv>(variable, nullptr));
  // Runs after the loop that unsets everything; in the other order the case's own values would be
  // wiped.
  for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));

  updateConfigJson();

  EXPECT_EQ(dir.read("config/config.json"), c.configOut);
  EXPECT_EQ(dir.read("config/apm-config.json"), c.apmOut);
  EXPECT_FALSE(std::filesystem::exists("config/config.json.tmp"));
  std::vector<std::string> logged;
  for (const auto& entry : std::filesystem::directory_iterator("data/logs")) {
    std::istringstream lines(dir.read("data/logs/" + entry.path().filename().string()));
    // The cut of 20 fits 10 characters of date, 8 of time and a space after each. A shorter line
    // would make substr throw std::out_of_range and fail the test.
    for (std::string line; std::getline(lines, line);)
      logged.push_back(line.substr(20)); // after date and time
  }
  EXPECT_EQ(logged, c.logLines);
}

// Also the result of the bad-values case, which sets the observation window to 5 and the URL to an
// empty string, the same values that absent variables fall back to.
const std::string kApmDefaults = R"({
  "alert": {
    "alert_modifier": 1,
    "wait_time": 5
  },
  "http": {
    "transaction_endpoint": "",
    "z": "\u003c"
  },
  "zookeeper": {
    "endpoint": ""
  }
}
)";

// In the first case the empty port fallback isn't an integer, so smtp_port stays 25 and a
// thirteenth line is logged; Smtp_host survives beside the new smtp_host because writing matches
// keys exactly. In the second, 3 minutes become Max_Secs 180, and Max_Rows turns from 1.50 into
// 1.5 because its section was rewritten. In the third, "587x" adds no port, "-3" leaves Max_Secs
// at 60 without a log line, and "yes" turns Mode from 1 to 0. The case names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Overrides, UpdateConfigJsonTest,
    ::testing::Values(
        OverrideCase{
            "NothingSetWritesTheDefaults",
            {},
            kConfigIn,
            std::string(R"({
  "AI_Alg2": {
    "IsBuildModel": false,
    "TrainingRows": 100,
    "Weight": 0.5
  },
)") + kGeneral + R"(  "Osric_Code": {
    "Email_Notification_Exporter": {
      "Smtp_host": "old",
      "smtp_from_emailid": "",
      "smtp_host": "",
      "smtp_password": "",
      "smtp_port": 25,
      "smtp_to_email_list": "",
      "smtp_username": ""
    },
    "Mode": 0,
    "Mode_Storage": {
      "Max_Secs": 600,
      "Max_Rows": 1.50
    },
    "Note": "a\u003cb"
  }
}
)",
            kApmDefaults,
            {absentLine("VANTREL_AM_ENABLE_ON_ALERT", "false"),
             absentLine("VANTREL_AM_ALERT_DATA_CAPTURE_DURATION_MINUTES", "0"),
             absentLine("VANTREL_AM_TRAINING_ROWS", "100"), absentLine("VANTREL_AM_IS_BUILD_MODEL", "false"),
             absentLine("VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "5"),
             absentLine("VANTREL_AM_EMAIL_TRANSACTION_BASE_URL", ""), absentLine("VANTREL_AM_EMAIL_HOST", ""),
             absentLine("VANTREL_AM_EMAIL_PORT", ""), absentLine("VANTREL_AM_EMAIL_USERNAME", ""),
             absentLine("VANTREL_AM_EMAIL_PASSWORD", ""), absentLine("VANTREL_AM_EMAIL_FROM", ""),
             absentLine("VANTREL_AM_EMAIL_TO", ""),
             R"(Unable to update config. smtp_port Err: value is not of type int. Err: invalid integer "" for smtp_port)"}},
        OverrideCase{"EverythingSet",
                     {{"VANTREL_AM_EMAIL_FROM", "a@x"},
                      {"VANTREL_AM_EMAIL_HOST", "smtp.x"},
                      {"VANTREL_AM_EMAIL_PASSWORD", "p&w"},
                      {"VANTREL_AM_EMAIL_PORT", "587"},
                      {"VANTREL_AM_EMAIL_TO", "b@x,c@x"},
                      {"VANTREL_AM_EMAIL_USERNAME", "u"},
                      {"VANTREL_AM_ALERT_DATA_CAPTURE_DURATION_MINUTES", "3"},
                      {"VANTREL_AM_ENABLE_ON_ALERT", "TRUE"},
                      {"VANTREL_AM_TRAINING_ROWS", "50"},
                      {"VANTREL_AM_IS_BUILD_MODEL", "1"},
                      {"VANTREL_AM_EMAIL_TRANSACTION_BASE_URL", "http://t/?a=1&b=2"},
                      {"VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "7"}},
                     kConfigIn,
                     std::string(R"({
  "AI_Alg2": {
    "IsBuildModel": true,
    "TrainingRows": 50,
    "Weight": 0.5
  },
)") + kGeneral + R"(  "Osric_Code": {
    "Email_Notification_Exporter": {
      "Smtp_host": "old",
      "smtp_from_emailid": "a@x",
      "smtp_host": "smtp.x",
      "smtp_password": "p\u0026w",
      "smtp_port": 587,
      "smtp_to_email_list": "b@x,c@x",
      "smtp_username": "u"
    },
    "Mode": 1,
    "Mode_Storage": {
      "Max_Rows": 1.5,
      "Max_Secs": 180
    },
    "Note": "a\u003cb"
  }
}
)",
                     R"({
  "alert": {
    "alert_modifier": 1,
    "wait_time": 7
  },
  "http": {
    "transaction_endpoint": "http://t/?a=1\u0026b=2",
    "z": "\u003c"
  },
  "zookeeper": {
    "endpoint": ""
  }
}
)",
                     {}},
        OverrideCase{
            "BadValuesAndAMissingSectionSkipOnlyTheirRows",
            {{"VANTREL_AM_EMAIL_FROM", ""},
             {"VANTREL_AM_EMAIL_HOST", ""},
             {"VANTREL_AM_EMAIL_PASSWORD", ""},
             {"VANTREL_AM_EMAIL_PORT", "587x"},
             {"VANTREL_AM_EMAIL_TO", ""},
             {"VANTREL_AM_EMAIL_USERNAME", ""},
             {"VANTREL_AM_ALERT_DATA_CAPTURE_DURATION_MINUTES", "-3"},
             {"VANTREL_AM_ENABLE_ON_ALERT", "yes"},
             {"VANTREL_AM_TRAINING_ROWS", "abc"},
             {"VANTREL_AM_IS_BUILD_MODEL", "yes"},
             {"VANTREL_AM_EMAIL_TRANSACTION_BASE_URL", ""},
             {"VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "5"}},
            R"({"Osric_Code": {"Mode": 1, "Email_Notification_Exporter": {}, "Mode_Storage": {"Max_Secs": 60}}})",
            R"({
  "Osric_Code": {
    "Email_Notification_Exporter": {
      "smtp_from_emailid": "",
      "smtp_host": "",
      "smtp_password": "",
      "smtp_to_email_list": "",
      "smtp_username": ""
    },
    "Mode": 0,
    "Mode_Storage": {
      "Max_Secs": 60
    }
  }
}
)",
            kApmDefaults,
            {R"(Unable to update config. smtp_port Err: value is not of type int. Err: invalid integer "587x" for smtp_port)",
             "Unable to update config. Err: key 'AI_Alg2' not found",
             "Unable to update config. Err: key 'AI_Alg2' not found"}}),
    [](const auto& param) { return param.param.name; });

// The calls run while the array is being initialised, so the final read proves that none of them
// altered c.json.
TEST(UpdateNestedJSONFileTest, FailuresLeaveTheFileAlone) {
  TempDir dir;
  // Each member serves a failure: "s" is a usable section for the type errors, "x" is a list where
  // an object is needed, and "n" is a number where the inner object should be.
  const std::string original = R"({"s": {"k": 1}, "o": {"i": {"k": 1}, "n": 5}, "x": [1]})";
  auto path = dir.write("c.json", original).string();
  auto bad = dir.write("bad.json", "{\"s\": ").string();
  struct Case {
    std::string name;
    Result<void> result;
    std::string expected;
  } cases[] = {
      {"missing file", UpdateNestedJSONFile(dir.path() / "none.json", "s", "k", 1, "int"),
       "failed to open file: open " + (dir.path() / "none.json").string() + ": no such file or directory"},
      {"bad json", UpdateNestedJSONFile(bad, "s", "k", 1, "int"), "failed to decode JSON: "},
      {"missing outer", UpdateNestedJSONFile(path, "t", "k", 1, "int"), "key 't' not found"},
      {"outer not an object", UpdateNestedJSONFile(path, "x", "k", 1, "int"),
       "failed to decode nested JSON: "},
      {"missing inner", UpdateDeeperNestedJSONFile(path, "o", "j", "k", 1, "int"),
       "key 'j' not found under 'o'"},
      {"inner not an object", UpdateDeeperNestedJSONFile(path, "o", "n", "k", 1, "int"),
       "failed to decode inner JSON: "},
      {"int from double", UpdateNestedJSONFile(path, "s", "k", 1.5, "int"), "value is not of type int"},
      {"str from int", UpdateNestedJSONFile(path, "s", "k", 1, "str"), "value is not of type string"},
      {"bool from text", UpdateNestedJSONFile(path, "s", "k", "yes", "bool"),
       R"(value is not of type bool. Err: invalid boolean "yes" for k)"},
      {"bool from int", UpdateNestedJSONFile(path, "s", "k", 1, "bool"), "value is not of type bool"},
      {"double from text", UpdateNestedJSONFile(path, "s", "k", "x", "double"),
       R"(value is not of type double. Err: invalid number "x" for k)"},
      {"double from int", UpdateNestedJSONFile(path, "s", "k", 1, "double"), "value is not of type double"},
      {"unknown type", UpdateNestedJSONFile(path, "s", "k", 1, "float"), "unsupported valueType: float"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    // Only the start is compared, because some messages go on with further detail. A message
    // shorter than expected still fails, as substr then returns all of it.
    EXPECT_EQ(c.result.error().message().substr(0, c.expected.size()), c.expected) << c.name;
  }
  EXPECT_EQ(dir.read("c.json"), original);
}

// The four writes go to one file in turn, so the result also shows that each keeps what came
// before. A missing last key is created, whereas a missing section is an error in the test above.
TEST(UpdateNestedJSONFileTest, ConvertsTextToTheNamedType) {
  TempDir dir;
  auto path = dir.write("c.json", R"({"s": {"a": 1}})").string();
  ASSERT_TRUE(UpdateNestedJSONFile(path, "s", "b", "True", "bool"));
  ASSERT_TRUE(UpdateNestedJSONFile(path, "s", "c", "0.25", "double"));
  ASSERT_TRUE(UpdateNestedJSONFile(path, "s", "d", "-12", "int"));
  ASSERT_TRUE(UpdateNestedJSONFile(path, "s", "e", "<&>", "str"));
  // "True" is accepted despite its capital, and text converted to bool, double or int is written
  // without quotes.
  EXPECT_EQ(dir.read("c.json"), R"({
  "s": {
    "a": 1,
    "b": true,
    "c": 0.25,
    "d": -12,
    "e": "\u003c\u0026\u003e"
  }
}
)");
}

// Fractions are dropped before multiplying: 2.9 becomes 2 minutes, so 120 seconds. The last row is
// the smallest overflowing count: 153722867280912930 * 60 still fits in a signed 64-bit integer,
// one minute more doesn't.
TEST(ConvertMinutesToSecondsTest, Table) {
  struct Case {
    nlohmann::json value;
    std::optional<std::int64_t> seconds;
    std::string error;
  } cases[] = {
      {10, 600, ""},
      {"10", 600, ""},
      {2.9, 120, ""},
      {nullptr, std::nullopt, "nil value"},
      {0, std::nullopt, "invalid (non-positive) minute value: 0"},
      {"-3", std::nullopt, "invalid (non-positive) minute value: -3"},
      {"abc", std::nullopt, R"(invalid string value "abc": not a whole number)"},
      {true, std::nullopt, "unsupported type: boolean"},
      {INT64_MAX / 60 + 1, std::nullopt, "overflow converting minutes (153722867280912931) to seconds"},
  };
  for (const auto& c : cases) {
    auto result = ConvertMinutesToSeconds(c.value);
    if (c.seconds) {
      ASSERT_TRUE(result) << c.value.dump();
      EXPECT_EQ(*result, *c.seconds);
    } else {
      ASSERT_FALSE(result) << c.value.dump();
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// A variable set to an empty string is a successful result and only an absent one is an error;
// falling back to a default depends on that difference.
TEST(GetEnvAsStringTest, PresentEmptyAndAbsent) {
  ScopedEnv set("VANTREL_TEST_VARIABLE", "");
  auto empty = GetEnvAsString("VANTREL_TEST_VARIABLE");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  ScopedEnv unset("VANTREL_TEST_VARIABLE", nullptr);
  auto absent = GetEnvAsString("VANTREL_TEST_VARIABLE");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "environment variable not found: VANTREL_TEST_VARIABLE");
}

} // namespace
} // namespace vantrel::launcher
