// One complete threshold alert as the monitoring thread makes it, split by stage: the reason
// (history GET from a real Redis through the secure bus, five trace lookups over HTTP from an
// in-process trace service), the release request and the alert record (PUBLISH to that Redis),
// and one e-mail to a local SMTP server (python3-aiosmtpd, plain). The sum is how long one alert
// keeps the monitoring task from the next value.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "SafeRedis_Core/bus_state.h"
#include "alert_test_doubles.h"
#include "dispatch/alert_flow.h"
#include "json/writer.h"
#include "null_log.h"
#include "platform/redis_client.h"
#include "redis_alert_bus.h"
#include "shared_constants.h"
#include "support/redis_server.h"
#include "support/smtp_server.h"
#include "support/test_paths.h"

namespace {

namespace apm = vantrel::apmalert;
using Clock = std::chrono::steady_clock;

// The same text is the key inside historyJson and the argument of buildReason; if the two
// differed, the lookup would find no worst transactions and the run would be reported as
// incomplete.
const std::string kChannel = "_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US";

// A device whose identity is known from the start.
apm::testing::FakeFeedInfo& knownDevice() {
  static apm::testing::FakeFeedInfo device;
  device.called = true;
  device.current = {"dev-1", "chan-9"};
  return device;
}

// Five traces of 20 spans each, as the trace service answers them.
std::string traceJson(int n) {
  // For n = 3 the spans are s3-0 to s3-19, all with parent t3, with durations from 5 to 24 and
  // timestamps 1000 apart.
  std::string spans;
  for (int s = 0; s < 20; ++s) {
    if (s > 0) spans += ',';
    spans +=
        R"({"id":"s)" + std::to_string(n) + "-" + std::to_string(s) + R"(","parent_id":"t)" +
        std::to_string(n) +
        R"(","name":"SELECT * FROM cart_items WHERE cart_id = ?","type":"db","subtype":"mysql","duration":)" +
        std::to_string(5 + s) + R"(,"timestamp":)" + std::to_string(1700000000000000 + s * 1000) + "}";
  }
  std::string inner =
      R"({"metadata":{"service":{"name":"shop"}},"transaction":{"id":"t)" + std::to_string(n) +
      R"(","name":"GET /cart","type":"request","duration":250.5,"timestamp":1700000000000000},)"
      R"("spans":[)" +
      spans + "]}";
  std::string body;
  // The trace document is sent as escaped JSON text, not as a nested object.
  vantrel::json::JsonWriter::appendEscaped(body, inner);
  return body;
}

// The ids t0 to t4 must match the keys of the `traces` map in the benchmark, since each one is
// looked up there. Entry 3, for example, is t3 with duration 203.
std::string historyJson() {
  std::string list;
  for (int n = 0; n < 5; ++n) {
    if (n > 0) list += ',';
    list += R"({"id":"t)" + std::to_string(n) + R"(","name":"GET /cart","type":"request","duration":)" +
            std::to_string(200 + n) + R"(,"timestamp":)" + std::to_string(1700000000000000 + n) + "}";
  }
  return R"({"2024-01-01T10:00":{")" + kChannel + R"(":[)" + list + "]}}";
}

void BM_CompleteAlert(benchmark::State& state) {
  static vantrel::testing::RedisServer redis;
  static vantrel::testing::SmtpServer smtp;
  vantrel::safe_redis::BusState busState;
  busState.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
  vantrel::safe_redis::setBusStateForTest(busState);

  httplib::Server traceService;
  std::map<std::string, std::string> traces;
  for (int n = 0; n < 5; ++n) traces[fmt::format("t{}", n)] = traceJson(n);
  traceService.Get(std::string(vantrel::kTraceServicePath), [&](const httplib::Request& request,
                                                                httplib::Response& response) {
    response.set_content(traces.at(request.get_header_value("Transaction-Id")), "application/json");
  });
  const int tracePort = traceService.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { traceService.listen_after_bind(); });
  while (!traceService.is_running()) std::this_thread::yield();

  vantrel::platform::RedisClientOptions options;
  options.port = redis.port();
  vantrel::platform::RedisClient client(options);
  vantrel::bench::NullLog log;
  apm::RedisAlertBus bus(client, log);
  bus.redis_set_key(vantrel::kWorstHistoryKey, historyJson());
  apm::TypeStore types;
  apm::FeedInfo& device = knownDevice();
  apm::DispatchSettings settings;
  settings.alertLevels = {"critical"};
  settings.traceServiceUrl =
      "http://127.0.0.1:" + std::to_string(tracePort) + std::string(vantrel::kTraceServicePath);
  settings.templatePath = vantrel::testing::packagedMailTemplate();
  settings.smtp.Smtp_host = "127.0.0.1";
  settings.smtp.Smtp_port = smtp.port();
  settings.smtp.Smtp_from_emailid = "agent@example.com";
  settings.smtp.Smtp_to_email_list = "ops@example.com";
  apm::SystemClock clock;
  apm::AlertFlow flow(
      bus, log, types, device, [&] { return settings; }, clock);
  vantrel::structs::Metadata metadata;
  metadata.system.hostname = "web01";

  double reasonMs = 0, releaseMs = 0, recordMs = 0, emailMs = 0;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const apm::Reason reason = flow.buildReason(kChannel, 500, 100, "hard", metadata);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(flow.alertOsricCode(kChannel));
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(flow.generateSkeldAlert("web01_GET /cart", "transaction", reason, metadata));
    const auto t3 = Clock::now();
    const std::string emailed = flow.generateEmailAlert(kChannel, reason, metadata, settings);
    const auto t4 = Clock::now();
    if (reason.worstTraces.size() != 5 || emailed.find("true") == std::string::npos) {
      state.SkipWithError("the alert was not complete");
      break;
    }
    reasonMs += ms(t1 - t0);
    releaseMs += ms(t2 - t1);
    recordMs += ms(t3 - t2);
    emailMs += ms(t4 - t3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reason_ms"] = reasonMs / n;
  state.counters["release_ms"] = releaseMs / n;
  state.counters["record_ms"] = recordMs / n;
  state.counters["email_ms"] = emailMs / n;
  traceService.stop();
  serving.join();
  vantrel::safe_redis::setBusStateForTest({});
}
BENCHMARK(BM_CompleteAlert)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
