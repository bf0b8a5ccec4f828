/*
 * Exercises the loaders against JSON files written to a temporary directory, with the working
 * directory and environment variables set for each case. Tests of the two start-up functions check
 * the global records, which the fixture resets beforehand. The others call the overloads that take
 * a record, so they can look at one step, or at a returned error that the start-up functions
 * discard.
 */
#include "Configuration_Core/configuration.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel::config {
namespace {

using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;

// Every test starts from a clean environment for the variables the readers look at.
class ConfigurationTest : public ::testing::Test {
 protected:
  // Fixture members are built before the test body and destroyed after its locals, so a ScopedEnv
  // declared inside a test nests within these.
  ScopedEnv list_{"VANTREL_EMAIL_LIST", nullptr}, host_{"VANTREL_EMAIL_HOST", nullptr},
      port_{"VANTREL_EMAIL_PORT", nullptr}, user_{"VANTREL_EMAIL_USERNAME", nullptr},
      password_{"VANTREL_EMAIL_PASSWORD", nullptr}, from_{"VANTREL_EMAIL_FROM_EMAILID", nullptr},
      baseUrl_{"VANTREL_AM_FEED_INFO_BASE_URL", nullptr}, modifier_{"VANTREL_AM_ALERT_MODIFIER", nullptr};
  TempDir dir_;

  void SetUp() override {
    // The records are globals that outlive a single test, so values loaded by an earlier one would
    // otherwise pass for defaults here.
    Configuration = ConfigStruct{};
    ApmConfiguration = ApmConfigStruct{};
  }
};

TEST_F(ConfigurationTest, DecodesKeysWithoutRegardToCaseAndKeepsDefaultsForMissingOnes) {
  dir_.write("config/config.json", R"({
    "general": {"apikey": "k-123", "environment": "  Staging ", "Default_LAT": 1.5},
    "OSRIC_CODE": {"mode": 1, "Mode_Storage": {"max_secs": 600},
                   "Email_Notification_Exporter": {"Smtp_host": "smtp.example", "Smtp_port": 0}},
    "Health_groups": [{"GroupID": 2, "Advanced": {"K": 0.5}}],
    "Channels": [{"ChanId": 9, "FE_order": [{"FuncID": 1, "FuncParam": [0.5, 2]}]}],
    "Monitoring_Alert_Threshold": {"Cpu_percentage": 80}
  })");
  ScopedWorkingDir cwd(dir_.path());
  // The file gives port 0 and a non-empty host, so of these two variables only the port should be
  // used.
  ScopedEnv port("VANTREL_EMAIL_PORT", "587");
  ScopedEnv host("VANTREL_EMAIL_HOST", "ignored.example");
  Intialization("config.json");

  EXPECT_EQ(Configuration.General.APIkey, "k-123");
  EXPECT_EQ(Configuration.General.Environment, "staging");
  EXPECT_DOUBLE_EQ(Configuration.General.Default_LAT, 1.5);
  EXPECT_EQ(Configuration.Osric_Code.Mode, 1);
  EXPECT_EQ(Configuration.Osric_Code.Mode_Storage.Max_Secs, 600);
  // The JSON above has none of these three keys and SetUp reset the record, so the true values
  // come from the assignments Intialization makes before reading.
  EXPECT_TRUE(Configuration.Osric_Code.SendRaw);
  EXPECT_TRUE(Configuration.Osric_Code.DoDeltaHS);
  EXPECT_TRUE(Configuration.Osric_Code.DoSendHS);
  EXPECT_EQ(Configuration.Osric_Code.Email_Notification_Exporter.Smtp_host, "smtp.example"); // file wins
  EXPECT_EQ(Configuration.Osric_Code.Email_Notification_Exporter.Smtp_port, 587);            // 0 falls back
  // ASSERT stops the test here if the list is empty; with EXPECT the index on the next line would
  // run out of range.
  ASSERT_EQ(Configuration.Health_groups.size(), 1u);
  EXPECT_DOUBLE_EQ(Configuration.Health_groups[0].Advanced.K, 0.5);
  ASSERT_EQ(Configuration.Channels.size(), 1u);
  EXPECT_EQ(Configuration.Channels[0].FE_order[0].FuncParam, (std::vector<double>{0.5, 2}));
}

TEST_F(ConfigurationTest, EnvironmentIsNormalised) {
  // "prod" shows that names must match in full, with no prefix matching, and the empty string
  // covers a setting that was never given.
  const std::pair<const char*, const char*> cases[] = {
      {"  Staging ", "staging"}, {"PRODUCTION", "production"}, {"prod", "production"}, {"", "production"}};
  for (const auto& [given, stored] : cases) {
    ConfigStruct record;
    record.General.Environment = given;
    setOrValidateEnvironment(record);
    EXPECT_EQ(record.General.Environment, stored) << given;
  }
}

TEST_F(ConfigurationTest, EmailFallbacksFromTheEnvironment) {
  ScopedEnv list("VANTREL_EMAIL_LIST", "a@x,b@x");
  // Set but not numeric: the parse fails and the port stays at 0, without an error reaching the
  // caller.
  ScopedEnv port("VANTREL_EMAIL_PORT", "not-a-number");
  ScopedEnv password("VANTREL_EMAIL_PASSWORD", "secret");
  ConfigStruct record;
  getEnvEmailList(record);
  const auto& smtp = record.Osric_Code.Email_Notification_Exporter;
  EXPECT_EQ(smtp.Smtp_to_email_list, "a@x,b@x");
  EXPECT_EQ(smtp.Smtp_port, 0);
  EXPECT_EQ(smtp.Smtp_password, "secret");
  // The fixture cleared this variable and the test does not set it, so the fall-back itself yields
  // an empty string.
  EXPECT_EQ(smtp.Smtp_host, "");
}

TEST_F(ConfigurationTest, ParentConfigFolderIsTheFallbackAndWrongTypesAreReported) {
  dir_.write(
      "config/apm-config.json",
      R"({"ALERT": {"alert_modifier": 1.5, "wait_time": "sixty"}, "redis": {"ip": "10.0.0.1", "port": "6380"},
                 "http": {"channel_activation_endpoint": "https://file.example"}})");
  std::filesystem::create_directories(dir_.path() / "bin");
  ScopedWorkingDir cwd(dir_.path() / "bin"); // no config/ here: "..//config//" is read

  // Read directly into a local record first, because IntializationApm drops the result and the
  // type error could not be seen through it.
  ApmConfigStruct record;
  const auto result = Read_apmconfig_file(record, "apm-config.json");
  ASSERT_FALSE(result.ok()); // "wait_time" has the wrong type
  EXPECT_NE(result.error().message().find("alert.wait_time"), std::string::npos);
  EXPECT_DOUBLE_EQ(record.alert.alert_modifier, 1.5);
  EXPECT_EQ(record.alert.wait_time, 0);
  // The "redis" object in the file fills the field named ExternalRedis, and its port is text,
  // unlike the numeric SMTP port.
  EXPECT_EQ(record.ExternalRedis.port, "6380");

  // The overrides are set only now, after the checks on plain file values. IntializationApm then
  // loads 1.5 and the file's endpoint, and replaces them with 2.25 and the empty string.
  ScopedEnv baseUrl("VANTREL_AM_FEED_INFO_BASE_URL", "");
  ScopedEnv modifier("VANTREL_AM_ALERT_MODIFIER", "2.25");
  IntializationApm("apm-config.json");
  EXPECT_EQ(ApmConfiguration.http.channel_activation_endpoint, ""); // set but empty still replaces
  EXPECT_DOUBLE_EQ(ApmConfiguration.alert.alert_modifier, 2.25);
}

TEST_F(ConfigurationTest, MissingOrBrokenFilesLeaveTheDefaults) {
  ScopedWorkingDir cwd(dir_.path());
  ConfigStruct record;
  record.General.Device = "default";
  auto missing = Read_config_file(record, "config.json");
  ASSERT_FALSE(missing.ok());
  // The error names the parent path because the failure of the first attempt, under the working
  // directory, is dropped when the second one is made.
  EXPECT_NE(missing.error().message().find("..//config//config.json"), std::string::npos);

  // The closing braces are missing, so parsing fails after "half" has already been seen. The
  // record keeps "default" because readRecord returns before it assigns its copy back.
  dir_.write("config/config.json", R"({"General": {"Device": "half")");
  EXPECT_FALSE(Read_config_file(record, "config.json").ok());
  EXPECT_EQ(record.General.Device, "default");

  ScopedEnv modifier("VANTREL_AM_ALERT_MODIFIER", "abc");
  ApmConfigStruct apm;
  // A known starting value, so the check below can tell a kept modifier from one overwritten by
  // the unparsable "abc".
  apm.alert.alert_modifier = 1;
  getAlertModifier(apm);
  EXPECT_DOUBLE_EQ(apm.alert.alert_modifier, 1);
}

} // namespace
} // namespace vantrel::config
