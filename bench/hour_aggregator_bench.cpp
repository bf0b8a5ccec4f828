// The hourly aggregator's work per held transaction: decoding the record's JSON text and adding it
// to its aggregate. BM_AggregatorDecodeOnly, the decoding alone over the same texts, is the
// baseline in the same run; the difference is the cost of adding.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "apm_load/raw_batches.h"
#include "hour_aggregator.h"
#include "null_log.h"

namespace vantrel::apmfeed {
namespace {

// Transactions as hold mode hands them over: the JSON text of each record of realistic batches.
const std::vector<std::string>& transactionTexts() {
  static const std::vector<std::string> pool = [] {
    tools::RawBatchGenerator generator(42, 50);
    std::vector<std::string> out;
    for (int batch = 0; batch < 10; ++batch) {
      const nlohmann::json inner =
          nlohmann::json::parse(generator.innerDocument(tools::BatchKind::kTransaction));
      for (const nlohmann::json& record : inner.at("data").at("data")) out.push_back(record.dump());
    }
    return out;
  }();
  return pool;
}

class DiscardingPublisher final : public PlainPublisher {
 public:
  Result<void> publish(std::string_view, std::string_view) override { return success(); }
};

void BM_AggregatorDecodeOnly(benchmark::State& state) {
  const auto& texts = transactionTexts();
  std::size_t next = 0;
  for (auto _ : state) {
    auto transaction = convertMapToTransaction(texts[next++ % texts.size()]);
    benchmark::DoNotOptimize(transaction);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AggregatorDecodeOnly);

void BM_AggregatorAddTransaction(benchmark::State& state) {
  const auto& texts = transactionTexts();
  DiscardingPublisher publisher;
  ModuleCells cells;
  bench::NullLog log;
  HourAggregator aggregator(60, publisher, cells, log);
  std::size_t next = 0;
  for (auto _ : state) {
    auto transaction = convertMapToTransaction(texts[next++ % texts.size()]);
    if (transaction) aggregator.AddTransaction(std::move(transaction).value());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AggregatorAddTransaction);

} // namespace
} // namespace vantrel::apmfeed
