#include "startup.h"

#include "Configuration_Core/configuration.h"
#include "Logging_Core/logger.h"
#include "SafeRedis_Core/safe_redis.h"

namespace vantrel::apmfeed {

Result<void> startRuntime() {
  config::IntializationApm("apm-config.json");
  config::Intialization("config.json");
  logging::Intialization("apmfeed.log", 2, 1);
  if (auto bus = safe_redis::Intialization(); !bus) return bus;
  logging::InfoLogger.println("Data module started; bus encryption",
                              safe_redis::busState().cryptoOff ? "off" : "on");
  return success();
}

} // namespace vantrel::apmfeed
