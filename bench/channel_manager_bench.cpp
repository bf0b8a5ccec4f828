// The channel statistics at the size of a large deployment: one "Marrow_Output" message of 10,000
// channels taken by the listener (decoded, written as a diagnostic text, applied), and the
// "COData" publication of 10,000 channels with 10 bins each. Floors in the same run: simdjson's
// parse of the same message, and a copy of as many bytes as the publication's text.
//
// Counters: items are channel values (listener) or channels (publication); bytes_per_second of
// the encoding is the text written; bytes_per_channel is the manager's heap per channel with 10
// bins, names of 20 characters.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

#include "SafeRedis_Core/bus_operations.h"
#include "SafeRedis_Core/bus_state.h"
#include "channel_manager.h"
#include "constants.h"
#include "json/decode.h"
#include "marrow_output.h"
#include "null_log.h"
#include "support/redis_server.h"

namespace vantrel::apmfeed {
namespace {

constexpr int kChannels = 10'000;
constexpr std::int64_t kBins = 10;

// Ten channels a group, names like "svc00042_latency_p95", values around their bounds (one in
// eight outside them).
std::string message(int round) {
  std::string out = "{";
  for (int group = 0; group < kChannels / 10; ++group) {
    if (group > 0) out += ',';
    out += "\"grp" + std::to_string(group) + "\":{";
    for (int k = 0; k < 10; ++k) {
      const int c = group * 10 + k;
      char name[32];
      std::snprintf(name, sizeof name, "svc%05d_latency_p95", c);
      const int real = 100 + (c * 37 + round * 11) % 50 + ((c + round) % 8 == 0 ? 60 : 0);
      if (k > 0) out += ',';
      out += std::string("\"") + name + "\":{\"U\":150.25,\"R\":" + std::to_string(real) + ".375,\"L\":90.5}";
    }
    out += '}';
  }
  return out + "}";
}

// A manager on an external Redis that is never reached: only its channels are used.
struct Fixture {
  bench::NullLog log;
  platform::RedisClient unreachable{[] {
    platform::RedisClientOptions options;
    options.port = 1;
    options.connectTimeout = std::chrono::milliseconds(100);
    return options;
  }()};
  std::unique_ptr<ChannelManager> manager;
  MarrowOutputDecoder decoder;

  Fixture() {
    ChannelManagerOptions options = defaultChannelManagerOptions(kBins);
    options.print = [](std::string_view) {};
    manager = NewChannelManager(unreachable, log, std::move(options));
  }
  // Every channel with kBins bins of values.
  void fill() {
    for (int round = 0; round < kBins; ++round) {
      if (round > 0) manager->slideWindowsForTest();
      manager->addMessage(decoder.decode(message(round)));
    }
  }
};

void BM_MarrowOutputParseOnly(benchmark::State& state) {
  const std::string text = message(0);
  json::JsonParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(text));
  state.SetItemsProcessed(state.iterations() * kChannels);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MarrowOutputParseOnly)->Unit(benchmark::kMillisecond);

// What the listener does per message: decode, write the diagnostic text, apply under the lock.
void BM_MarrowOutputListenerStep(benchmark::State& state) {
  Fixture fixture;
  const std::string texts[2] = {message(1), message(2)};
  fixture.manager->addMessage(fixture.decoder.decode(texts[0])); // the channels exist: steady state
  std::string line;
  std::size_t i = 0;
  for (auto _ : state) {
    const MarrowOutput& decoded = fixture.decoder.decode(texts[i++ % 2]);
    line.assign(console::kMarrowOutputReceived);
    appendMarrowOutputText(line, decoded);
    benchmark::DoNotOptimize(line.data());
    fixture.manager->addMessage(decoded);
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(texts[0].size()));
}
BENCHMARK(BM_MarrowOutputListenerStep)->Unit(benchmark::kMillisecond);

// The first message: every channel is new.
void BM_MarrowOutputFirstMessage(benchmark::State& state) {
  const std::string text = message(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<Fixture>();
    state.ResumeTiming();
    fixture->manager->addMessage(fixture->decoder.decode(text));
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_MarrowOutputFirstMessage)->Unit(benchmark::kMillisecond);

void BM_ChannelStatisticsEncode(benchmark::State& state) {
  Fixture fixture;
  // The decoder's buffers are sized by a message first: the heap that grows is the manager's.
  benchmark::DoNotOptimize(fixture.decoder.decode(message(0)).channels.data());
  const std::size_t before = mallinfo2().uordblks;
  fixture.fill();
  const double bytesPerChannel = static_cast<double>(mallinfo2().uordblks - before) / kChannels;
  const std::vector<ChannelOutput> channels = fixture.manager->channelsForTest();
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendChannelListJson(out, channels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
  state.counters["text_bytes"] = static_cast<double>(out.size());
  state.counters["bytes_per_channel"] = bytesPerChannel;
}
BENCHMARK(BM_ChannelStatisticsEncode)->Unit(benchmark::kMillisecond);

void BM_CopyFloor(benchmark::State& state) {
  Fixture fixture;
  fixture.fill();
  std::string text;
  appendChannelListJson(text, fixture.manager->channelsForTest());
  std::string out;
  for (auto _ : state) {
    out.assign(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);

// The whole publication as the checker makes it: encode and slide, then PUBLISH over a loopback
// redis-server (no subscriber), with the cipher on and with "crypto" off.
void BM_ChannelStatisticsPublish(benchmark::State& state) {
  static testing::RedisServer server;
  safe_redis::BusState bus;
  bus.cryptoOff = state.range(0) == 0;
  bus.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
  safe_redis::setBusStateForTest(bus);
  platform::RedisClientOptions options;
  options.port = server.port();
  platform::RedisClient client(options);

  Fixture fixture;
  fixture.fill();
  const std::vector<ChannelOutput> channels = fixture.manager->channelsForTest();
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendChannelListJson(out, channels);
    if (!safe_redis::Publish(kChannelStatisticsChannel, out, safe_redis::Custom_encrypt, client)) {
      state.SkipWithError("publish failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
  state.SetLabel(bus.cryptoOff ? "crypto off" : "cipher on");
  safe_redis::setBusStateForTest({});
}
BENCHMARK(BM_ChannelStatisticsPublish)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vantrel::apmfeed
