// Failed-transaction alerts end to end, against a real Redis through the secure bus and an
// in-process trace service over HTTP, with e-mail off ("high" is not an alert level):
//
// BM_FailedTransactionAlert: one error record through processErrorData with its trace there at
//   once: the lookup of the failed transaction, the metadata read, the summary and unified stack
//   trace, the lookup of the transaction's own trace, the release request and the alert record.
//   With 10 threads it is the errors thread and the retry workers at once.
// BM_RetryBurst: 1,000 error records in a burst whose traces appear only after the burst, so every
//   alert comes from a retry (about 10 s later, on the real clock). Counts the alert
//   records per transaction on the bus (each exactly once: none lost, none duplicated) and reports
//   the deepest queues seen: RetryErrorsQueue, the scheduler's heap and the work queue, and how
//   many due entries the full work queue pushed back by 10 s.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "SafeRedis_Core/bus_state.h"
#include "alert_constants.h"
#include "alert_dispatch.h"
#include "alert_test_doubles.h"
#include "dispatch/alert_flow.h"
#include "failed/failed_transactions.h"
#include "failed/retry_scheduler.h"
#include "json/writer.h"
#include "null_log.h"
#include "platform/redis_client.h"
#include "redis_alert_bus.h"
#include "shared_constants.h"
#include "support/redis_server.h"
#include "support/test_paths.h"
#include "trace_service_double.h"

namespace {

namespace apm = vantrel::apmalert;
using namespace std::chrono_literals;

std::string idOf(int n) {
  return "tx-" + std::to_string(n);
}

// The trace of a failed POST /cart with three spans.
std::string traceJson(const std::string& id) {
  std::string spans;
  for (int s = 0; s < 3; ++s) {
    if (s > 0) spans += ',';
    spans += R"({"id":"s)" + std::to_string(s) + R"(","parent_id":")" + id +
             R"(","name":"INSERT INTO orders","type":"db","subtype":"mysql","duration":)" +
             std::to_string(5 + s) + R"(,"timestamp":1700000000000100})";
  }
  return R"({"metadata":{"service":{"name":"shop"}},"transaction":{"id":")" + id +
         R"(","name":"POST /cart","type":"request","duration":250.5,"timestamp":1700000000000000,)"
         R"("context":{"request":{"method":"POST","url":{"full":"https://shop/cart"},"headers":{"Accept":["*/*"]},)"
         R"("body":{"qty":3}},"response":{"status_code":500,"headers":{"Content-Type":"text/html"}}}},"spans":[)" +
         spans + "]}";
}

// The error record of failed transaction `n`: an exception with two frames and a cause chain.
apm::ErrorDetail errorRecord(int n) {
  auto error = apm::decodeErrorDetail(
      R"({"parent_id":")" + idOf(n) +
      R"(","context":{"response":{"status_code":500}},"exception":{)"
      R"("type":"OrderException","message":"Could not commit order","stacktrace":[)"
      R"({"classname":"OrderService","function":"commit","filename":"OrderService.java","lineno":118},)"
      R"({"classname":"java.lang.Thread"}],"cause":[{"type":"SQLException","message":"timeout",)"
      R"("cause":[{"type":"SocketTimeoutException","message":"Read timed out"}]}]}})");
  return std::move(error).value();
}

// Drops every line but counts the scheduler's pushed-back entries.
class PushBackCounter final : public vantrel::logging::TaskLog {
 public:
  void info(std::string_view line) override {
    if (line == apm::kWorkerQueueFullLog) ++pushedBack;
  }
  void warning(std::string_view) override {}
  void error(std::string_view) override {}
  std::atomic<int> pushedBack{0};
};

// Everything one run of the flow needs, against the Redis at `redisPort`.
struct Flow {
  Flow(int redisPort, const std::string& traceUrl) : client(options(redisPort)), bus(client, log) {
    device.called = true; // the identity is known from the start
    device.current = {"dev-1", "chan-9"};
    vantrel::safe_redis::BusState busState;
    busState.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
    vantrel::safe_redis::setBusStateForTest(busState);
    settings.alertLevels = {"critical"}; // no mail for failed transactions
    settings.traceServiceUrl = traceUrl;
    settings.templatePath = vantrel::testing::packagedMailTemplate();
    bus.redis_set_key("metadata",
                      R"({"service":{"name":"shop","environment":"prod"},"system":{"hostname":"web01"}})");
  }
  static vantrel::platform::RedisClientOptions options(int port) {
    vantrel::platform::RedisClientOptions address;
    address.port = port;
    return address;
  }

  vantrel::bench::NullLog log;
  apm::SystemClock clock;
  vantrel::platform::RedisClient client;
  apm::RedisAlertBus bus;
  apm::TypeStore types;
  apm::testing::FakeFeedInfo device;
  apm::DispatchSettings settings;
  apm::AlertFlow flow{bus, log, types, device, [this] { return settings; }, clock};
  apm::AlertDispatcher dispatcher{bus, log};
  apm::RetryQueue retries{apm::kQueueCapacity};
  apm::FailedTransactionAlerts alerts{flow, dispatcher, bus, retries, log};
};

vantrel::testing::RedisServer& redis() {
  static vantrel::testing::RedisServer server;
  return server;
}

constexpr int kTraces = 1000;

void BM_FailedTransactionAlert(benchmark::State& state) {
  static apm::testing::TraceService traces;
  static Flow flow(redis().port(), traces.url());
  if (state.thread_index() == 0) {
    for (int n = 0; n < kTraces; ++n) traces.add(idOf(n), traceJson(idOf(n)));
  }
  int n = static_cast<int>(state.thread_index()) * 97;
  for (auto _ : state) flow.alerts.processErrorData(errorRecord(n++ % kTraces));
  state.SetItemsProcessed(state.iterations());
  if (flow.retries.size() > 0) state.SkipWithError("a lookup failed: the trace service did not answer");
}
BENCHMARK(BM_FailedTransactionAlert)->Threads(1)->Threads(10)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The alert records on the bus, counted per transaction id (from the summary's "Transaction ID").
class AlertCounter {
 public:
  explicit AlertCounter(int redisPort)
      : subscription_(Flow::options(redisPort), {"APPLICATION_MONITORING_METRICS_JSON"}), thread_([this] {
          while (auto message = subscription_.receive()) {
            const std::string body = nlohmann::json::parse(message->payload)["feed"][0]["text_d"];
            const auto at = body.find("Transaction ID: ") + 16;
            std::lock_guard lock(mutex_);
            ++perId_[body.substr(at, body.find('\n', at) - at)];
            ++total_;
          }
        }) {}
  ~AlertCounter() {
    subscription_.close();
    thread_.join();
  }
  std::size_t total() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  std::map<std::string, int> perId() {
    std::lock_guard lock(mutex_);
    return perId_;
  }

 private:
  vantrel::platform::RedisSubscription subscription_;
  std::mutex mutex_;
  std::map<std::string, int> perId_;
  std::size_t total_ = 0;
  std::thread thread_;
};

void BM_RetryBurst(benchmark::State& state) {
  constexpr int kBurst = kTraces;
  for (auto _ : state) {
    apm::testing::TraceService traces;
    Flow flow(redis().port(), traces.url());
    AlertCounter counter(redis().port());
    PushBackCounter schedulerLog;
    apm::RetryService service(flow.retries, flow.alerts, flow.clock, schedulerLog);
    std::jthread scheduler([&](std::stop_token stop) { service.retryProcessErrors(stop); });
    std::atomic<bool> sampling{true};
    std::size_t deepestIncoming = 0, deepestHeap = 0, deepestWork = 0;
    std::thread sampler([&] {
      while (sampling) {
        deepestIncoming = std::max(deepestIncoming, flow.retries.size());
        deepestHeap = std::max(deepestHeap, service.scheduled());
        deepestWork = std::max(deepestWork, service.workQueueDepth());
        std::this_thread::sleep_for(1ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kBurst; ++n) flow.alerts.processErrorData(errorRecord(n));
    const auto burstDone = std::chrono::steady_clock::now();
    // Every first lookup has failed; from now on the traces are there.
    for (int n = 0; n < kBurst; ++n) traces.add(idOf(n), traceJson(idOf(n)));
    const auto deadline = burstDone + 120s;
    while (counter.total() < kBurst && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    const auto drained = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s); // anything duplicated would arrive now
    sampling = false;
    sampler.join();
    flow.retries.close();
    scheduler.join();

    const auto perId = counter.perId();
    int duplicated = 0;
    for (const auto& [id, alerts] : perId) duplicated += alerts - 1;
    state.counters["alerts"] = static_cast<double>(counter.total());
    state.counters["lost"] = static_cast<double>(kBurst - static_cast<int>(perId.size()));
    state.counters["duplicated"] = duplicated;
    state.counters["burst_s"] = std::chrono::duration<double>(burstDone - start).count();
    state.counters["last_alert_s"] = std::chrono::duration<double>(drained - start).count();
    state.counters["deepest_retry_queue"] = static_cast<double>(deepestIncoming);
    state.counters["deepest_heap"] = static_cast<double>(deepestHeap);
    state.counters["deepest_work_queue"] = static_cast<double>(deepestWork);
    state.counters["pushed_back"] = schedulerLog.pushedBack.load();
  }
}
BENCHMARK(BM_RetryBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
