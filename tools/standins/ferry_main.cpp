// Stand-in for the exporter (lib/Ferry): reads the three channels that would leave the host and
// appends every message as one line to data/export/<channel>.jsonl, so an operator can see what
// the agent would send. Accepts "-VANX_API_KEY" (never written anywhere) and "-crypto".
#include <string>

#include "SafeRedis_Core/bus_options.h"
#include "platform/redis_client.h"
#include "standin_support.h"
#include "util/options.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  // A real use keeps the shared options (registered in the bus library) linked in.
  if (safe_redis::api_key_passed.name().empty()) return 2;
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "Ferry (stand-in for the exporter): appends every feed message and alert record to "
      "data/export/<channel>.jsonl");
  options::parseCommandLineOrExit();

  // Plain channels: the publishers never encipher them.
  platform::RedisSubscription subscription(standins::redisAddress(), {"am_metrics_data", "am_monitor_data",
                                                                      "APPLICATION_MONITORING_METRICS_JSON"});
  while (true) {
    auto message = subscription.receive();
    if (!message) {
      // Redis not there (yet, or any more): try again shortly.
      ::usleep(500 * 1000);
      continue;
    }
    std::string line = message->payload;
    for (auto& c : line) {
      if (c == '\n' || c == '\r') c = ' '; // one message, one line (white space outside strings)
    }
    standins::appendLine("data/export/" + message->channel + ".jsonl", line);
  }
}
