// The threshold state machine's throughput with the thresholds read from a real local Redis
// through the secure bus (one GET per value, as in production) beside the same steps with an
// in-process stub of that read, in the same run: the ratio is what the Redis round trip costs.
// Also the memory the state map takes for 100,000 channels.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "SafeRedis_Core/bus_state.h"
#include "alert_test_doubles.h"
#include "null_log.h"
#include "platform/redis_client.h"
#include "redis_alert_bus.h"
#include "structs/data_state.h"
#include "support/redis_server.h"
#include "threshold_monitor.h"

namespace {

using namespace std::chrono_literals;
namespace apm = vantrel::apmalert;

constexpr int kChannels = 1000;

std::string channelName(int index) {
  return "_env_prod_servicename_shop_transactionname_GET /api/items/" + std::to_string(index) +
         "_transactionregion_US";
}

class NullNotifier final : public apm::NotificationSender {
 public:
  vantrel::Result<void> SendNotification(std::string_view, std::string_view, double, double) override {
    return vantrel::success();
  }
};

// kChannels channels, each seeing a value every 60 s (about ten points in its window), values
// wandering across both thresholds so that every kind of step occurs.
void runSteps(benchmark::State& state, apm::AlertBus& bus) {
  const std::string thresholds = R"({"ct": 50, "ft": 100})";
  std::vector<std::string> names;
  for (int i = 0; i < kChannels; ++i) {
    names.push_back(channelName(i));
    bus.redis_set_key(names.back(), thresholds);
  }
  apm::DataStates states;
  NullNotifier notifier;
  vantrel::bench::NullLog log;
  apm::testing::FakeClock clock(std::chrono::system_clock::now());
  apm::ThresholdMonitor monitor(states, bus, notifier, clock, log, apm::MonitorSettings{});
  std::size_t step = 0;
  for (auto _ : state) {
    const double value = static_cast<double>((step * 37) % 160);
    auto result = monitor.processData(names[step % names.size()], value);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    clock.advance(60s / kChannels);
    ++step;
  }
  state.SetItemsProcessed(state.iterations());
}

// Keys and values enciphered on the wire, as in production.
void BM_ProcessData_RedisThresholds(benchmark::State& state) {
  static vantrel::testing::RedisServer server;
  vantrel::safe_redis::BusState busState;
  busState.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
  vantrel::safe_redis::setBusStateForTest(busState);
  vantrel::platform::RedisClientOptions options;
  options.port = server.port();
  vantrel::platform::RedisClient client(options);
  vantrel::bench::NullLog log;
  apm::RedisAlertBus bus(client, log);
  runSteps(state, bus);
  vantrel::safe_redis::setBusStateForTest({});
}
BENCHMARK(BM_ProcessData_RedisThresholds)->UseRealTime();

void BM_ProcessData_StubThresholds(benchmark::State& state) {
  apm::testing::StubBus bus;
  runSteps(state, bus);
}
BENCHMARK(BM_ProcessData_StubThresholds)->UseRealTime();

// Heap taken by the state map for 100,000 channels with `points` values each in the window.
void BM_StateMapMemory(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  constexpr int kMapChannels = 100000;
  std::vector<std::string> names;
  for (int i = 0; i < kMapChannels; ++i) names.push_back(channelName(i));
  const auto now = std::chrono::system_clock::now();
  double bytes = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    {
      apm::DataStates states;
      for (const std::string& name : names) {
        apm::DataState& channel = states.getOrCreateDataState(name);
        for (int p = 0; p < points; ++p) (void)channel.AddDataPoint(10min, p, now + std::chrono::seconds(p));
      }
      bytes = static_cast<double>(mallinfo2().uordblks - before);
      benchmark::DoNotOptimize(states.size());
    }
  }
  state.counters["bytes_total"] = bytes;
  state.counters["bytes_per_channel"] = bytes / kMapChannels;
  state.counters["name_bytes"] = static_cast<double>(names.front().size());
}
BENCHMARK(BM_StateMapMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
