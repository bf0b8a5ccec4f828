// Stand-in for the Warden (lib/Warden): receives the launcher's process-table reports on
// "module_status", deciphered with the launcher's bus key (the API-key-only key), and logs each
// one as a line of data/logs/warden-reports.log. It never touches model files.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "standin_support.h"
#include "util/options.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  using namespace vantrel::safe_redis;
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "Warden (stand-in): logs the launcher's process-table reports to data/logs/warden-reports.log");
  options::parseCommandLineOrExit();

  const std::string logPath = "data/logs/warden-reports.log";
  BusState state;
  state.variant = BusVariant::Launcher;
  state.cryptoOff = crypto_flag.value() == kCryptoOffValue;
  installBusState(state); // Get_master_config looks where the launcher looks
  auto key = get_api_key();
  if (!key) {
    standins::appendLine(logPath, "cannot read the API key: " + key.error().message());
    standins::idleUntilKilled();
  }
  state.api_key = *key;
  state.Secret_key = generate_key_1(*key);
  installBusState(state);

  platform::RedisClient client(standins::redisAddress());
  BusSubscription subscription;
  Subscribe("module_status", client, subscription);
  while (true) {
    auto report = Subscriber(Custom_decrypt, subscription);
    if (!report) {
      ::usleep(500 * 1000);
      continue;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    standins::appendLine(
        logPath, fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, *report));
  }
}
