// apmfeed, the data module: carries raw APM data from the local bus to the exporter's feeds.
// Start-up wiring only; the work lives in the apmfeed_core library. The module runs until its
// supervisor ends the process.
//
// Threads: the main thread serves "Marrow_Output" into the channel manager, whose checker
// [checkAlerts] starts with the first message (channel_manager.h); the intake task [intake]
// builds the intake pipeline (startup.h names its tasks and queues) and then runs its raw
// listener; the transaction-name store sweeps on its own task [dataStoreSweep]. All of them run
// under the task guard of util/task.h.

#include <malloc.h>

#include <iostream>
#include <memory>
#include <thread>

#include "Configuration_Core/configuration.h"
#include "Logging_Core/console.h"
#include "Logging_Core/logger.h"
#include "Logging_Core/task_log.h"
#include "SafeRedis_Core/safe_redis.h"
#include "channel_manager.h"
#include "constants.h"
#include "feed_info_identity.h"
#include "marrow_listener.h"
#include "platform/redis_client.h"
#include "secure_bus_ports.h"
#include "startup.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/task.h"
#include "util/value_text.h"

using namespace vantrel;
using namespace vantrel::apmfeed;

namespace {

platform::RedisClientOptions externalRedis(const config::ExternalRedis& settings) {
  platform::RedisClientOptions options;
  options.host = settings.ip;
  options.port = static_cast<int>(text::parseInt64(settings.port).value_or(0));
  options.password = settings.password;
  options.db = settings.db;
  return options;
}

} // namespace

int main(int argc, char** argv) {
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "Osric2_Output (apmfeed): the agent's data module; turns raw APM records into feed rows and holds raw "
      "data for release (started by the launcher)");
  // Every message passes as buffers of tens of kilobytes: keep the heap's free top instead of
  // handing it back and faulting it in again per message, and serve decoded batches (a few
  // hundred kilobytes) from the heap rather than from a fresh mapping each time.
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);

  // The queues, the transaction-name store (its sweep starts here) and client `r`.
  logging::ModuleTaskLog log;
  FeedInfoIdentity identity;
  FeedModule module(log, identity);
  platform::RedisClient r(connectToRedis("localhost", Internal_Redis_Port, "", 0));

  config::IntializationApm("apm-config.json");
  config::Intialization("config.json");
  logging::Intialization("apmfeed.log", 2, 1);

  // Before any subscription receives: larger messages are refused with a warning line.
  std::string limitWarning;
  const std::size_t maxMessageBytes = safe_redis::maxMessageBytesFromEnvironment(&limitWarning);
  if (!limitWarning.empty()) log.warning(limitWarning);
  safe_redis::setIncomingMessageLimit(
      {maxMessageBytes, [&log](std::string_view line) { log.warning(line); }});

  // The external Redis server of the channel statistics ("AlertTime", "COData").
  platform::RedisClient rGlobal(externalRedis(config::ApmConfiguration.ExternalRedis));

  if (Result<void> started = safe_redis::Intialization(); !started) {
    log.error(text::joinPieces(texts::kBusStartFailed, started.error()));
    std::cerr << started.error().message() << '\n';
    return 1;
  }

  std::unique_ptr<ChannelManager> channels =
      NewChannelManager(rGlobal, log, defaultChannelManagerOptions(config::ApmConfiguration.alert.wait_time));

  InitailizeGlobalValues(module);

  std::jthread intake = startTask("intake", log, [&module, configuration = config::Configuration] {
    listenAndProcessAmRawData(module, configuration);
  });

  // The main thread serves "Marrow_Output" for the rest of the process, under the same guard.
  SecureBusSource marrowOutput(REDIS_MARROW_OUTPUT_TOPIC, r);
  const auto print = [](std::string_view lines) { logging::printToConsole(lines); };
  runGuarded(
      "marrowOutput", log,
      [&](std::stop_token stop) { serveMarrowOutput(marrowOutput, *channels, print, log, std::move(stop)); },
      {});
  return 0;
}
