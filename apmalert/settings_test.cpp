/*
 * Checks the settings loader with a table of environments, comparing the resulting values and the
 * exact warnings. Each case starts from a fully valid environment and overrides a few variables,
 * so its expected warnings come from those alone. The lookup is a lambda over a map, which keeps
 * the table independent of the real environment. Two plain tests cover the real process
 * environment and the splitting of levels.
 */
#include "settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "alert_constants.h"
#include "support/temp_dir.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The names are spelled out here and not taken from the constants, so a changed variable name in
// the module makes the tests fail.
constexpr const char* kWindow = "VANTREL_AM_OBSERVATION_WINDOW_MINUTES";
constexpr const char* kModifier = "VANTREL_AM_ALERT_MODIFIER";
constexpr const char* kIcons = "VANTREL_AM_EMAIL_ICONS_BASE_URL";
constexpr const char* kLevels = "VANTREL_AM_EMAIL_ALERT_LEVELS";

// Builds the expected warning for an unset or empty variable. The double blanks are intended: they
// come from joining pieces that already carry blanks at their ends.
std::string missing(const std::string& name, const std::string& fallback) {
  return "Error -  environment variable \"" + name + "\" not found or empty  falling back to " + fallback;
}

// Every variable that a case does not name is set to a valid value, so each case shows only the
// warnings of its own variables.
const std::map<std::string, std::string> kValid = {
    {kWindow, "15"}, {kModifier, "2"}, {kIcons, "https://icons.example/icon"}, {kLevels, "critical"}};

// One row of the table: the overrides, followed by what loading must give. The expected fields
// also cover variables the case leaves alone, so a side effect on another setting is noticed.
struct SettingsCase {
  std::string name;
  std::map<std::string, std::string> env; // overrides of kValid; "<unset>" removes the variable
  double modifier;
  std::int64_t window;
  std::vector<std::string> levels;
  std::string icons;
  std::vector<std::string> warnings;
};

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, ResultsAndWarnings) {
  const SettingsCase& c = GetParam();
  // A copy, because the overrides change it and kValid is shared by all cases.
  auto env = kValid;
  for (const auto& [name, value] : c.env) {
    // The marker removes the variable, while an empty string in the table stays set but empty; the
    // loader must treat both alike.
    if (value == "<unset>") {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  // Captures env by reference, which is fine because the loader is done with the lookup before the
  // map goes out of scope.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  LoadedSettings loaded = loadAlertSettings(lookup);
  EXPECT_DOUBLE_EQ(loaded.settings.alertModifier, c.modifier);
  EXPECT_EQ(loaded.settings.observationWindowMinutes, c.window);
  EXPECT_EQ(loaded.settings.alertLevels, c.levels);
  EXPECT_EQ(loaded.settings.emailIconsBaseUrl, c.icons);
  // No variable controls the reminder interval, so the same value is expected in each case.
  EXPECT_EQ(loaded.settings.reminderIntervalMinutes, 5);
  // Compares order and number as well as text. With nothing set, the warnings come as window,
  // modifier, icons, levels, the order of the lookups.
  EXPECT_THAT(loaded.warnings, ElementsAreArray(c.warnings));
}

const std::string kIconsUrl = "https://icons.example/icon";
// Taken from the module's constant, so changing the default address needs no change here.
const std::string kDefaultIcons(kDefaultEmailIconsBaseUrl);

// The window cases separate the two kinds of rejection: "2.5" is no integer and gives the parse
// warning, while "0" parses but is below 1 and gives the positive-value warning; "1" is the
// smallest accepted window. The modifier has no lower limit, so "-1" passes, but "inf" becomes 0
// because it is not finite.
INSTANTIATE_TEST_SUITE_P(
    Environment, SettingsTest,
    ::testing::Values(
        SettingsCase{"AllValid", {}, 2, 15, {"critical"}, kIconsUrl, {}},
        SettingsCase{
            "NothingSet",
            {{kWindow, "<unset>"}, {kModifier, "<unset>"}, {kIcons, "<unset>"}, {kLevels, "<unset>"}},
            0,
            10,
            {""},
            kDefaultIcons,
            {missing(kWindow, "10 minutes"), missing(kModifier, "0.0"), missing(kIcons, "default"),
             missing(kLevels, "empty")}},
        SettingsCase{"EmptyCountsAsUnset",
                     {{kWindow, ""}},
                     2,
                     10,
                     {"critical"},
                     kIconsUrl,
                     {missing(kWindow, "10 minutes")}},
        SettingsCase{"WindowNotANumber",
                     {{kWindow, "abc"}},
                     2,
                     10,
                     {"critical"},
                     kIconsUrl,
                     {"Error -  invalid integer \"abc\" for VANTREL_AM_OBSERVATION_WINDOW_MINUTES  falling "
                      "back to 10 minutes"}},
        SettingsCase{"WindowWithFraction",
                     {{kWindow, "2.5"}},
                     2,
                     10,
                     {"critical"},
                     kIconsUrl,
                     {"Error -  invalid integer \"2.5\" for VANTREL_AM_OBSERVATION_WINDOW_MINUTES  falling "
                      "back to 10 minutes"}},
        SettingsCase{"WindowZero",
                     {{kWindow, "0"}},
                     2,
                     10,
                     {"critical"},
                     kIconsUrl,
                     {"Observation window duration must be positive. Falling back to 10 minutes"}},
        SettingsCase{"WindowNegative",
                     {{kWindow, "-3"}},
                     2,
                     10,
                     {"critical"},
                     kIconsUrl,
                     {"Observation window duration must be positive. Falling back to 10 minutes"}},
        SettingsCase{"WindowOneAccepted", {{kWindow, "1"}}, 2, 1, {"critical"}, kIconsUrl, {}},
        SettingsCase{"WindowWithPlus", {{kWindow, "+7"}}, 2, 7, {"critical"}, kIconsUrl, {}},
        SettingsCase{"ModifierFraction", {{kModifier, "1.5"}}, 1.5, 15, {"critical"}, kIconsUrl, {}},
        SettingsCase{"ModifierNegative", {{kModifier, "-1"}}, -1, 15, {"critical"}, kIconsUrl, {}},
        SettingsCase{"ModifierNotANumber",
                     {{kModifier, "x"}},
                     0,
                     15,
                     {"critical"},
                     kIconsUrl,
                     {"Error -  invalid number \"x\" for VANTREL_AM_ALERT_MODIFIER  falling back to 0.0"}},
        SettingsCase{"ModifierNotFinite",
                     {{kModifier, "inf"}},
                     0,
                     15,
                     {"critical"},
                     kIconsUrl,
                     {"Error -  invalid number \"inf\" for VANTREL_AM_ALERT_MODIFIER  falling back to 0.0"}},
        SettingsCase{"LevelsTrimmedCaseKept",
                     {{kLevels, "critical, High ,,low"}},
                     2,
                     15,
                     {"critical", "High", "", "low"},
                     kIconsUrl,
                     {}}),
    [](const auto& testCase) { return testCase.param.name; });

// Uses the default lookup, so this is the test that goes through the real process environment. The
// braces end the first ScopedEnv before the loop sets the same variable again.
TEST(SettingsTest, GetEnvValueReadsTheProcessEnvironment) {
  const std::string name = "VANTREL_AM_TEST_SETTING_VARIABLE";
  {
    vantrel::testing::ScopedEnv set(name, "value");
    auto value = getEnvValue(name);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "value");
  }
  // The null pointer stands for a variable that is not set; both inputs must give the same error
  // text.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    vantrel::testing::ScopedEnv set(name, value);
    auto read = getEnvValue(name);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "environment variable \"" + name + "\" not found or empty");
  }
}

// The splitter adds an entry before it looks for the end of the text, so even "" gives one. The
// second check shows blanks trimmed on both sides of a single level.
TEST(SettingsTest, LevelListOfTheEmptyTextHasOneEmptyEntry) {
  EXPECT_THAT(parseAlertLevels(""), ElementsAre(""));
  EXPECT_THAT(parseAlertLevels(" high "), ElementsAre("high"));
}

} // namespace
} // namespace vantrel::apmalert
