// Stand-in for the local trace service that the alert module asks for the traces of the worst
// transactions (GET on its address in shared_constants.h with the id in "Transaction-Id"; the answer
// is a JSON string holding the trace's JSON). It assembles traces from the raw records it sees on
// the bus and also plays the writers of the worst-endpoint history key and of the "metadata" key
// (the service metadata of the latest transactions), so that alerts of a running agent carry real
// traces and services.
//
// Threads: the bus listener fills the store, the history writer stores the key every few
// seconds, and the HTTP server answers from the store on its own threads.

#include <sys/prctl.h>

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "SafeRedis_Core/safe_redis.h"
#include "json/encode.h"
#include "json/writer.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "trace_store.h"
#include "util/options.h"

namespace {

constexpr auto kHistoryInterval = std::chrono::seconds(1);

void listen(vantrel::platform::RedisClient& client, vantrel::tools::TraceStore& store,
            std::atomic<long>& added) {
  namespace bus = vantrel::safe_redis;
  bus::BusSubscription subscription;
  // Records arrive from the intake on "StreamRawAMData" and from the data module on "RawAMData"
  // (plain when it forwards or releases them); a record seen twice is kept once.
  bus::Subscribe("StreamRawAMData", client, subscription);
  bus::Subscribe("RawAMData", client, subscription);
  subscription.addPlainChannel("RawAMData", client);
  for (;;) {
    auto message = bus::Subscriber(bus::Custom_decrypt, subscription);
    if (!message) {
      std::this_thread::sleep_for(std::chrono::seconds(1)); // Redis not there yet or restarting
      continue;
    }
    added += static_cast<long>(store.addEnvelope(*message, std::chrono::system_clock::now()));
  }
}

void writeHistory(vantrel::platform::RedisClient& client, vantrel::tools::TraceStore& store,
                  std::atomic<long>& added) {
  namespace bus = vantrel::safe_redis;
  long written = 0;
  for (;;) {
    std::this_thread::sleep_for(kHistoryInterval);
    const long seen = added.load();
    if (seen == written) continue;
    const auto stored =
        bus::Set(vantrel::kWorstHistoryKey, store.worstHistoryJson(std::chrono::system_clock::now()),
                 std::chrono::milliseconds(0), bus::Custom_encrypt, client);
    const std::string metadata = store.latestMetadataJson();
    const auto storedMetadata = metadata.empty()
                                    ? vantrel::success()
                                    : bus::Set(vantrel::kMetadataKey, metadata, std::chrono::milliseconds(0),
                                               bus::Custom_encrypt, client);
    if (stored && storedMetadata) written = seen;
  }
}

} // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the program that started it
  vantrel::options::setCommandLine(argc, argv);
  if (auto started = vantrel::safe_redis::Intialization(); !started) {
    std::fprintf(stderr, "trace service: %s\n", started.error().message().c_str());
    return 1;
  }
  vantrel::platform::RedisClient client(vantrel::platform::RedisClientOptions{}); // the modules' bus
  vantrel::tools::TraceStore store;
  std::atomic<long> added{0};
  std::thread listener([&] { listen(client, store, added); });
  std::thread history([&] { writeHistory(client, store, added); });

  httplib::Server server;
  server.Get(std::string(vantrel::kTraceServicePath),
             [&](const httplib::Request& request, httplib::Response& response) {
               const auto trace = store.find(request.get_header_value("Transaction-Id"));
               if (!trace) {
                 response.status = 404;
                 response.set_content("not found", "text/plain");
                 return;
               }
               std::string body;
               vantrel::json::JsonWriter::appendEscaped(body, vantrel::json::encodeJson(*trace));
               response.set_content(body, "application/json");
             });
  const std::string host(vantrel::kTraceServiceHost);
  if (!server.listen(host, vantrel::kTraceServicePort)) {
    std::fprintf(stderr, "trace service: cannot listen on %s:%d\n", host.c_str(), vantrel::kTraceServicePort);
    return 1;
  }
  return 0;
}
