#pragma once
// Reading config.json and apm-config.json into the module's records, with the defaults and the
// environment fall-backs the modules expect.
//
// Both package records are filled once on the main thread at start-up, before other threads
// exist, and only read afterwards.

#include <string>
#include <string_view>

#include "Configuration_Core/apm_config_struct.h"
#include "Configuration_Core/config_struct.h"
#include "util/error.h"

namespace vantrel::config {

extern ConfigStruct Configuration;
extern ApmConfigStruct ApmConfiguration;

// The bytes of config/<fileName> under the working directory, or else under "..//config//".
// Fails with the open error of the second attempt.
Result<std::string> readJsonFile(std::string_view fileName);

// Locate, read and decode into `target`. Keys missing from the file leave fields as they were;
// a value of the wrong type is skipped and reported; a file that is missing or not JSON leaves
// `target` unchanged.
Result<void> Read_config_file(ConfigStruct& target, std::string_view fileName);
Result<void> Read_apmconfig_file(ApmConfigStruct& target, std::string_view fileName);

// config.json into Configuration: defaults, file, environment normalisation, e-mail fall-backs.
void Intialization(std::string_view fileName);
// apm-config.json into ApmConfiguration: file, feed-info base URL and alert modifier overrides.
void IntializationApm(std::string_view fileName);

// "General"/"Environment" trimmed and lower-cased; anything but "production"/"staging" becomes
// "production".
void setOrValidateEnvironment();
// Empty SMTP settings taken from the VANTREL_EMAIL_* variables; values from the file win.
void getEnvEmailList();
// VANTREL_AM_ALERT_MODIFIER, when it parses as a number, replaces "alert"/"alert_modifier".
void getAlertModifier();

// The same steps on explicit records, for callers (and tests) that keep their own copies.
void setOrValidateEnvironment(ConfigStruct& target);
void getEnvEmailList(ConfigStruct& target);
void getAlertModifier(ApmConfigStruct& target);
void applyFeedInfoBaseUrl(ApmConfigStruct& target);

} // namespace vantrel::config
