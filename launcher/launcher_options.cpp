/*
 * Defines the launcher's own command-line options and gathers their values, with two shared ones
 * from safe_redis, into one LauncherOptions. The result is a copy, so code that receives it does
 * not depend on the option objects.
 */
#include "launcher_options.h"

#include "SafeRedis_Core/bus_options.h"
#include "shared_constants.h"
#include "util/options.h"

namespace vantrel::launcher {
namespace {

// The defaults here repeat those of LauncherOptions, which code that fills the structure directly
// gets; change both together.
const options::BoolOption debugOption{"debug", false, "bool flag for enabling/disabling logging"};
const options::TextOption redisOption{"redis", std::to_string(kBusPort), "to determine redis port to launch"};
const options::TextOption autotunerOption{"autotuner", "",
                                          "to determine name of output csv for Glimmer mode"};
const options::TextOption javapathOption{"javapath", "java",
                                         "enter absolute java path for version 17 or above"};
const options::BoolOption consoleOption{"console", false, "bool flag for enabling/disabling console"};
const options::TextOption consolePortOption{"console.port", "8989", "define port for console"};
const options::BoolOption disableConfigUpdatesOption{"disable.config.updates", false,
                                                     "bool flag to disable config updates"};

} // namespace

// Every field is assigned, so the structure's own defaults do not show through. A new field needs
// its line here, or the command line cannot set it.
LauncherOptions launcherOptionsFromCommandLine() {
  LauncherOptions o;
  o.debug = debugOption.value();
  o.redis = redisOption.value();
  o.autotuner = autotunerOption.value();
  o.javapath = javapathOption.value();
  o.console = consoleOption.value();
  o.consolePort = consolePortOption.value();
  o.disableConfigUpdates = disableConfigUpdatesOption.value(); // accepted; changes nothing
  o.apiKeyOption = safe_redis::api_key_passed.value();
  o.crypto = safe_redis::crypto_flag.value();
  return o;
}

} // namespace vantrel::launcher
