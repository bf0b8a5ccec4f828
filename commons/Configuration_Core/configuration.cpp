/*
 * Loads two process-wide records from JSON files and then adjusts them from environment variables.
 * Both loads go through one template that reads the bytes, parses them and decodes over a copy of
 * the record, so values already in the record act as defaults. Order matters: built-in defaults
 * are assigned before decoding, and the environment steps run afterwards because they depend on or
 * replace what the file left behind. The forms without a record argument forward to overloads that
 * take one.
 */
#include "Configuration_Core/configuration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/decode.h"
#include "util/ascii.h"
#include "util/parse_text.h"

namespace vantrel::config {

ConfigStruct Configuration;
ApmConfigStruct ApmConfiguration;

namespace {

Result<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  // Inserting an empty buffer sets the fail bit on content, not on in, so an empty file passes the
  // check below and comes back as an empty string.
  content << in.rdbuf();
  if (in.bad()) return Error("read " + path + ": " + std::strerror(errno));
  return content.str();
}

template <typename Record>
Result<void> readRecord(Record& target, std::string_view fileName) {
  auto bytes = readJsonFile(fileName);
  if (!bytes) return std::move(bytes).error();
  // Decode into a copy so that a file that is not JSON at all leaves the record untouched.
  Record decoded = target;
  json::JsonParser parser;
  auto root = parser.parse(*bytes);
  if (!root) return std::move(root).error();
  auto result = json::decodeElement(decoded, *root);
  // Stored even when decoding reported an error, so one wrongly typed value does not cost the
  // rest: with "wait_time": "sixty", an alert_modifier of 1.5 beside it is still kept.
  target = std::move(decoded);
  return result;
}

// An environment variable's value, or nothing when it is not set at all.
std::optional<std::string> lookupEnv(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): start-up, one thread
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Treats unset and empty alike, which suits the e-mail settings, where empty means not configured.
// Use lookupEnv where a variable set to empty must count.
std::string envOrEmpty(const char* name) {
  return lookupEnv(name).value_or("");
}

} // namespace

Result<std::string> readJsonFile(std::string_view fileName) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  auto first = readWholeFile(cwd + "/config/" + std::string(fileName));
  if (first) return first;
  return readWholeFile("..//config//" + std::string(fileName));
}

Result<void> Read_config_file(ConfigStruct& target, std::string_view fileName) {
  return readRecord(target, fileName);
}

Result<void> Read_apmconfig_file(ApmConfigStruct& target, std::string_view fileName) {
  return readRecord(target, fileName);
}

void Intialization(std::string_view fileName) {
  // Assigned before the file is decoded, so a key in the file can still switch these flags; after
  // the decode they would overwrite it.
  Configuration.Osric_Code.SendRaw = true;
  Configuration.Osric_Code.DoDeltaHS = true;
  Configuration.Osric_Code.DoSendHS = true;
  Configuration.General.HiddenIfRecord = false;
  (void)Read_config_file(Configuration, fileName); // a missing or broken file leaves the defaults
  // Also runs after a failed load, so Environment still ends up as one of the two accepted names.
  setOrValidateEnvironment();
  getEnvEmailList();
}

void IntializationApm(std::string_view fileName) {
  (void)Read_apmconfig_file(ApmConfiguration, fileName); // a missing or broken file leaves the defaults
  applyFeedInfoBaseUrl(ApmConfiguration);
  getAlertModifier();
}

void setOrValidateEnvironment() {
  setOrValidateEnvironment(Configuration);
}
void getEnvEmailList() {
  getEnvEmailList(Configuration);
}
void getAlertModifier() {
  getAlertModifier(ApmConfiguration);
}

void setOrValidateEnvironment(ConfigStruct& target) {
  std::string environment = text::toLower(text::trim(target.General.Environment));
  if (environment != "production" && environment != "staging") environment = "production";
  target.General.Environment = std::move(environment);
}

void getEnvEmailList(ConfigStruct& target) {
  auto& smtp = target.Osric_Code.Email_Notification_Exporter;
  if (smtp.Smtp_to_email_list.empty()) smtp.Smtp_to_email_list = envOrEmpty("VANTREL_EMAIL_LIST");
  if (smtp.Smtp_host.empty()) smtp.Smtp_host = envOrEmpty("VANTREL_EMAIL_HOST");
  // Zero counts as not set: a file with "Smtp_port": 0 takes 587 from the variable. Text that does
  // not parse leaves the 0 in place.
  if (smtp.Smtp_port == 0) {
    if (auto port = text::parseInt64(envOrEmpty("VANTREL_EMAIL_PORT"))) smtp.Smtp_port = *port;
  }
  if (smtp.Smtp_username.empty()) smtp.Smtp_username = envOrEmpty("VANTREL_EMAIL_USERNAME");
  if (smtp.Smtp_password.empty()) smtp.Smtp_password = envOrEmpty("VANTREL_EMAIL_PASSWORD");
  if (smtp.Smtp_from_emailid.empty()) smtp.Smtp_from_emailid = envOrEmpty("VANTREL_EMAIL_FROM_EMAILID");
}

void getAlertModifier(ApmConfigStruct& target) {
  const auto value = lookupEnv("VANTREL_AM_ALERT_MODIFIER");
  if (!value) return;
  // Text such as "abc" fails to parse and keeps the current modifier.
  if (auto modifier = text::parseDouble(*value)) target.alert.alert_modifier = *modifier;
}

void applyFeedInfoBaseUrl(ApmConfigStruct& target) {
  // Set, even to an empty value, replaces the file's endpoint.
  if (auto value = lookupEnv("VANTREL_AM_FEED_INFO_BASE_URL"))
    target.http.channel_activation_endpoint = *value;
}

} // namespace vantrel::config
