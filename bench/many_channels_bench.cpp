// One AI-engine message of 100,000 channels, from its text to the last state step, as the alert
// module applies it: the intake parses it and queues one record per channel (queue of 100), the
// monitoring task steps every value with its thresholds read from a real local Redis through the
// enciphered bus, and every step's entry is written to a log file. Beside it, the same message
// with one GET per value (the reference: the round trip the batched read saves).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Logging_Core/rotating_file_sink.h"
#include "SafeRedis_Core/bus_operations.h"
#include "SafeRedis_Core/bus_state.h"
#include "ai_intake.h"
#include "alert_test_doubles.h"
#include "marrow_message.h"
#include "platform/redis_client.h"
#include "redis_alert_bus.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"
#include "threshold_monitor.h"

namespace {

namespace apm = vantrel::apmalert;
constexpr int kChannels = 100'000;

// The module log's cost: every line formatted and written to a file.
class FileLog final : public vantrel::logging::TaskLog {
 public:
  explicit FileLog(const std::filesystem::path& path) : sink_(path, 1ull << 40, 1) {}
  void info(std::string_view line) override {
    sink_.log(vantrel::logging::LogClock::now(), "[INFO]: ", line);
  }
  void warning(std::string_view line) override {
    sink_.log(vantrel::logging::LogClock::now(), "[WARNING]: ", line);
  }
  void error(std::string_view line) override {
    sink_.log(vantrel::logging::LogClock::now(), "[ERROR]: ", line);
  }

 private:
  vantrel::logging::RotatingFileSink sink_;
};

class NullNotifier final : public apm::NotificationSender {
 public:
  vantrel::Result<void> SendNotification(std::string_view, std::string_view, double, double) override {
    return vantrel::success();
  }
};

std::string channelName(int index) {
  return fmt::format("_env_prod_servicename_shop_transactionname_GET /api/items/{}_transactionregion_US",
                     index);
}

struct Fixture {
  Fixture() {
    vantrel::safe_redis::BusState busState;
    busState.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
    vantrel::safe_redis::setBusStateForTest(busState);
    vantrel::platform::RedisClientOptions options;
    options.port = server.port();
    client = std::make_unique<vantrel::platform::RedisClient>(options);
    message = "{\"engine\":{";
    for (int i = 0; i < kChannels; ++i) {
      if (i > 0) message += ',';
      fmt::format_to(std::back_inserter(message), R"("{}":{{"L":1,"R":{},"U":3}})", channelName(i), i % 160);
    }
    message += "}}";
    // The thresholds keys, written in pipelined slices.
    const std::string key = busState.Secret_key;
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < kChannels; ++i) {
      commands.push_back({"SET", vantrel::safe_redis::Custom_encrypt(key, channelName(i)),
                          vantrel::safe_redis::Custom_encrypt(key, R"({"ct": 50, "ft": 100})")});
      if (commands.size() == 1000) {
        (void)client->pipeline(commands);
        commands.clear();
      }
    }
  }
  ~Fixture() { vantrel::safe_redis::setBusStateForTest({}); }

  vantrel::testing::RedisServer server;
  vantrel::testing::TempDir dir;
  std::unique_ptr<vantrel::platform::RedisClient> client;
  std::string message;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Intake and monitoring on their own threads, as in the module; `batched` picks the batched
// monitoring task or the reference loop of one GET per value.
void applyOneMessage(benchmark::State& state, bool batched) {
  Fixture& f = fixture();
  for (auto _ : state) {
    FileLog log(f.dir.path() / "vantrel_apmalert.log");
    apm::RedisAlertBus bus(*f.client, log);
    apm::DataStates states;
    NullNotifier notifier;
    apm::SystemClock clock;
    apm::ThresholdMonitor monitor(states, bus, notifier, clock, log, apm::MonitorSettings{});
    apm::ChannelQueue queue(apm::kQueueCapacity);
    std::thread monitoring([&] {
      if (batched) {
        apm::processQueue(queue, monitor, log);
      } else {
        while (auto record = queue.pop()) (void)monitor.processData(record->name, record->value);
      }
    });
    auto parsed = apm::parseStringToChannelStruct(f.message);
    for (apm::Channel& record : apm::channelRecords(*parsed)) (void)queue.push(std::move(record));
    queue.close();
    monitoring.join();
    if (states.size() != static_cast<std::size_t>(kChannels))
      state.SkipWithError("not every channel was applied");
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void BM_ManyChannelMessage_BatchedThresholds(benchmark::State& state) {
  applyOneMessage(state, true);
}
BENCHMARK(BM_ManyChannelMessage_BatchedThresholds)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ManyChannelMessage_OneGetPerValue(benchmark::State& state) {
  applyOneMessage(state, false);
}
BENCHMARK(BM_ManyChannelMessage_OneGetPerValue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
