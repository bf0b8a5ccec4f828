// Publish-to-receive round trip of a 2 KiB message over a loopback redis-server, through the secure
// bus with the cipher on and with "crypto" off, in the same run: the ratio is the cipher's cost on
// the path every message takes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "SafeRedis_Core/bus_operations.h"
#include "SafeRedis_Core/bus_state.h"
#include "support/redis_server.h"

namespace {

using namespace vantrel;
using namespace vantrel::safe_redis;

void BM_BusRoundTrip2KiB(benchmark::State& state) {
  static testing::RedisServer server;
  const bool cipherOn = state.range(0) != 0;
  BusState bus;
  bus.cryptoOff = !cipherOn;
  bus.Secret_key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
  setBusStateForTest(bus);

  platform::RedisClientOptions options;
  options.port = server.port();
  platform::RedisClient client(options);
  BusSubscription subscription;
  Subscribe("bench_round_trip", client, subscription);

  // The first receive connects; keep publishing until it sees a message, then drain to a marker.
  std::atomic<bool> connected{false};
  std::thread warmUp([&] {
    while (!connected) (void)Publish("bench_round_trip", "warm-up", Custom_encrypt, client);
  });
  (void)Subscriber(Custom_decrypt, subscription);
  connected = true;
  warmUp.join();
  (void)Publish("bench_round_trip", "marker", Custom_encrypt, client);
  while (Subscriber(Custom_decrypt, subscription).valueOr(std::string()) != "marker") {
  }

  const std::string message(2048, 'm');
  for (auto _ : state) {
    if (!Publish("bench_round_trip", message, Custom_encrypt, client)) {
      state.SkipWithError("publish failed");
      break;
    }
    auto received = Subscriber(Custom_decrypt, subscription);
    if (!received || received->size() != message.size()) {
      state.SkipWithError("receive failed");
      break;
    }
  }
  state.SetLabel(cipherOn ? "cipher on" : "crypto off");
  subscription.close();
  setBusStateForTest({});
}

BENCHMARK(BM_BusRoundTrip2KiB)->Arg(1)->Arg(0)->UseRealTime();

} // namespace
