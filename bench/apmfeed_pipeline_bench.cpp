// The data module's work per transaction, stage by stage, on realistic batches of 50 (about
// 1.3 KiB each): decoding the stream envelope and the batch into feed records, building and
// writing the monitor rows, the publisher's writing of the feed message. BM_ParseOnly, simdjson's
// parse of the same two documents whole, is what the decoding stage is compared with in the same
// run (the decoder unescapes the envelope's inner text where it lies instead of parsing the
// envelope whole, so it can come in below it), and
// BM_DecodeFullRecords the decoding into the full records that the feeds took before. Envelopes
// come without padding behind them, as the bus hands them over.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apm_load/raw_batches.h"
#include "bus_publishing.h"
#include "feed_tasks.h"
#include "json/decode.h"
#include "json/unescape.h"
#include "raw_dispatch.h"
#include "structs/batch.h"

namespace vantrel::apmfeed {
namespace {

constexpr std::size_t kBatch = 50;

class NoDeviceIdentity final : public FeedIdentity {
 public:
  std::string deviceId(std::string_view, std::string_view, std::string_view) override { return "device"; }
  std::string monitorChannelDefinitionId() const override { return "monitor"; }
  std::string metricsChannelDefinitionId() const override { return "metrics"; }
};

const std::vector<std::string>& envelopes() {
  static const std::vector<std::string> pool = [] {
    tools::RawBatchGenerator generator(42, kBatch);
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i) out.push_back(generator.envelope(tools::BatchKind::kTransaction));
    return out;
  }();
  return pool;
}

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
  std::size_t bytes = 0;
  for (const auto& e : envelopes()) bytes += e.size();
  state.counters["bytes_per_tx"] =
      static_cast<double>(bytes) / static_cast<double>(envelopes().size() * kBatch);
}

void BM_ParseOnly(benchmark::State& state) {
  json::JsonParser outer;
  json::JsonParser inner;
  std::size_t i = 0;
  for (auto _ : state) {
    auto root = outer.parse(envelopes()[i++ % envelopes().size()]);
    auto data = root->get_object().value_unsafe()["Data"].get_string().value_unsafe();
    benchmark::DoNotOptimize(inner.parse(data));
  }
  setCounters(state);
}
BENCHMARK(BM_ParseOnly);

// The unescaping of the envelope's inner text alone, by each kernel that runs here (0: one by one,
// 1: by shuffles).
void BM_UnescapeInnerText(benchmark::State& state) {
  const auto kernel = static_cast<json::UnescapeKernel>(state.range(0));
  if (!json::unescapeKernelRuns(kernel)) {
    state.SkipWithError("kernel does not run on this processor");
    return;
  }
  constexpr std::string_view kDataKey = R"("Data":")";
  std::vector<std::string> bodies;
  for (const std::string& envelope : envelopes()) {
    bodies.push_back(envelope.substr(envelope.find(kDataKey) + kDataKey.size()) +
                     std::string(json::kUnescapeSlack, ' '));
  }
  std::string out(bodies.front().size() * 2, '\0');
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& body = bodies[i++ % bodies.size()];
    if (out.size() < body.size()) out.resize(body.size());
    benchmark::DoNotOptimize(json::unescapeStringBody(body.data(), out.data(), kernel));
  }
  setCounters(state);
}
BENCHMARK(BM_UnescapeInnerText)->Arg(0)->Arg(1);

// Batches handed back and filled again, as the module's queues do.
void BM_DecodeBatch(benchmark::State& state) {
  TransactionQueue batches(kQueueCapacity);
  RawMessageDecoder decoder(BatchSources{nullptr, &batches, nullptr});
  std::size_t i = 0;
  for (auto _ : state) {
    auto batch = decoder.decode(envelopes()[i++ % envelopes().size()]);
    batches.recycle(std::move(std::get<TR>(*batch)));
  }
  setCounters(state);
}
BENCHMARK(BM_DecodeBatch);

void BM_DecodeFullRecords(benchmark::State& state) {
  json::JsonParser outer;
  json::JsonParser inner;
  structs::PackagedTransaction batch;
  std::size_t i = 0;
  for (auto _ : state) {
    auto root = outer.parse(envelopes()[i++ % envelopes().size()]);
    auto data = root->get_object().value_unsafe()["Data"].get_string().value_unsafe();
    benchmark::DoNotOptimize(json::decodeElementReusing(batch, *inner.parse(data)));
  }
  setCounters(state);
}
BENCHMARK(BM_DecodeFullRecords);

std::vector<TR> decodedBatches() {
  RawMessageDecoder decoder;
  std::vector<TR> out;
  for (const auto& e : envelopes()) out.push_back(std::get<TR>(*decoder.decode(e)));
  return out;
}

// Rows built and written into the message used before, as the feed task does.
void BM_BuildRows(benchmark::State& state) {
  const std::vector<TR> batches = decodedBatches();
  DataStore names(1000, std::chrono::seconds(300));
  NoDeviceIdentity identity;
  FeedData used;
  std::size_t i = 0;
  for (auto _ : state) {
    std::optional<FeedData> feed =
        transactionFeed(batches[i++ % batches.size()].Data, names, identity, std::move(used));
    benchmark::DoNotOptimize(feed->Data.text().data());
    used = std::move(*feed);
  }
  setCounters(state);
}
BENCHMARK(BM_BuildRows);

// The text the publisher sends for a message built by the feed task: the whole message within
// the module's limit, and split into messages of at most 16 KiB (some five each).
void BM_PublishFeed(benchmark::State& state) {
  const std::vector<TR> batches = decodedBatches();
  DataStore names(1000, std::chrono::seconds(300));
  NoDeviceIdentity identity;
  std::vector<FeedData> feeds;
  for (const auto& b : batches) feeds.push_back(*transactionFeed(b.Data, names, identity));
  const auto limit = static_cast<std::size_t>(state.range(0));
  std::string buffer;
  const auto send = [](std::string_view text) { benchmark::DoNotOptimize(text.data()); };
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writeFeedMessages(feeds[i++ % feeds.size()].Data, limit, buffer, send));
  }
  setCounters(state);
}
BENCHMARK(BM_PublishFeed)->Arg(kMaxFeedMessageBytes)->Arg(16 << 10);

// The three stages in a row, as one message passes through the module: batches and feed
// messages are handed back once used and filled again, as the module's queues do.
void BM_WholeMessage(benchmark::State& state) {
  TransactionQueue batches(kQueueCapacity);
  FeedQueue feeds(kQueueCapacity);
  RawMessageDecoder decoder(BatchSources{nullptr, &batches, nullptr});
  DataStore names(1000, std::chrono::seconds(300));
  NoDeviceIdentity identity;
  std::string buffer;
  const auto send = [](std::string_view text) { benchmark::DoNotOptimize(text.data()); };
  std::size_t i = 0;
  for (auto _ : state) {
    auto batch = decoder.decode(envelopes()[i++ % envelopes().size()]);
    TR& transactions = std::get<TR>(*batch);
    auto feed = transactionFeed(transactions.Data, names, identity, feeds.takeSpare());
    batches.recycle(std::move(transactions));
    writeFeedMessages(feed->Data, kMaxFeedMessageBytes, buffer, send);
    feeds.recycle(std::move(*feed));
  }
  setCounters(state);
}
BENCHMARK(BM_WholeMessage);

} // namespace
} // namespace vantrel::apmfeed
