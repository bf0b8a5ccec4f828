// The transaction-name store as a burst keeps it: full to its ceiling, every write a new id that
// pushes the oldest name out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "structs/data_store.h"

namespace vantrel::apmfeed {
namespace {

std::string randomId(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  for (char& c : id) c = kHex[random() & 0xF];
  return id;
}

void BM_NameStoreWriteAtCeiling(benchmark::State& state) {
  DataStore::Options options;
  options.ceiling = kTransactionRecorderCeiling;
  DataStore store(kTransactionRecorderThreshold, kTransactionRecorderLifetime, options);
  std::mt19937_64 random(1);
  for (std::size_t i = 0; i < kTransactionRecorderCeiling; ++i) store.Set(randomId(random), "GET /api/orders/{id}");
  std::vector<std::string> ids;
  for (int i = 0; i < 1 << 16; ++i) ids.push_back(randomId(random));
  std::size_t next = 0;
  for (auto _ : state) {
    store.Set(ids[next], "GET /api/orders/{id}");
    next = (next + 1) & 0xFFFF;
  }
}
BENCHMARK(BM_NameStoreWriteAtCeiling);

} // namespace
} // namespace vantrel::apmfeed
