// Records on the data module's hot path: decoding a 50-transaction batch and writing a feed
// message of 50 monitor rows, each beside a baseline over the same bytes in the same run
// (simdjson's parse alone; appending the finished text).

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "json/decode.h"
#include "json/encode.h"
#include "structs/batch.h"
#include "structs/feed.h"

namespace {

using namespace vantrel;

// The batch text, the feed message and the item counter below all read this one constant, so the
// items per second of a benchmark and its baseline stay comparable when it changes.
constexpr int kBatchSize = 50;

// A request transaction as a Java agent sends it, with headers, tags and browser fields.
std::string transactionJson(int i) {
  // The index reaches the name, the id and the timestamp, so no two records of a batch are
  // identical. For i = 7 the name ends in "/7", the id is 945254c567a51007 and the timestamp is
  // 1700000000123463. Starting at 1000 keeps the id at 16 characters for the whole batch.
  const std::string n = std::to_string(i);
  // A raw literal ends at the first parenthesis followed directly by a quote. The one after
  // "x86_64" is followed by a space, so the user agent can stand here unescaped.
  return R"({"id":"945254c567a5)" + std::to_string(1000 + i) +
         R"(","trace_id":"0af7651916cd43dd8448eb211c80319c",)"
         R"("name":"GET /api/orders/)" +
         n + R"(","type":"request","timestamp":)" + std::to_string(1700000000123456 + i) +
         R"(,"duration":32.592981,"outcome":"success","result":"HTTP 2xx","sampled":true,"sample_rate":1.0,)"
         R"("span_count":{"started":4,"dropped":0},"context":{"service":{"runtime":{"version":"17.0.9"},)"
         R"("framework":{"name":"Spring Web MVC"}},"request":{"socket":{"remote_address":"192.168.1.20",)"
         R"("encrypted":true},"http_version":"1.1","method":"GET","url":{"protocol":"https:",)"
         R"("full":"https://shop.example.com/api/orders?page=2&size=10","hostname":"shop.example.com","port":"443",)"
         R"("pathname":"/api/orders","search":"?page=2&size=10","raw":"/api/orders?page=2&size=10"},)"
         R"("headers":{"User-Agent":"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0","Accept":["application/json","text/plain"],)"
         R"("X-Request-Count":3,"Cookie":"[REDACTED]"},"cookies":{"session":"[REDACTED]"},)"
         R"("env":{"SERVER_NAME":"shop-1","REMOTE_ADDR":"192.168.1.20"}},"response":{"status_code":200,)"
         R"("headers":{"Content-Type":"application/json;charset=UTF-8","X-Cache":"miss"},"headers_sent":true,)"
         R"("finished":true,"transfer_size":1536,"encoded_body_size":1024,"decoded_body_size":4096},)"
         R"("user":{"id":"u-42","username":"alice"},"tags":{"tenant":7,"region":"eu-west"}},)"
         R"("user_agent":{"browser_name":"Firefox","os_name":"Linux","device_name":"Other"},)"
         R"("user_location":{"country":"DE","state":"Berlin","latitude":52.52,"longitude":13.405},)"
         R"("experience":{"tbt":12.5,"fid":8,"longtask":{"count":2,"sum":130.5,"max":80}},)"
         R"("marks":{"agent":{"largestContentfulPaint":812,"firstContentfulPaint":405,"timeToFirstByte":95}}})";
}

// Puts the transactions into the envelope of one agent request, with the service, system and
// process metadata stated once for the whole batch. The benchmarks call it before their timed
// loops, so building the text costs them nothing.
std::string transactionBatchJson() {
  std::string text =
      R"({"profile_key":"pk-7f3a","headers":{"User-Agent":["apm-agent-java/1.39.0"]},"data":{"type":"transaction",)"
      R"("metadata":{"service":{"name":"checkout","environment":"production","version":"2.4.1",)"
      R"("language":{"name":"Java","version":"17.0.9"},"agent":{"name":"java","version":"1.39.0"}},)"
      R"("system":{"hostname":"web-01","platform":"Linux","architecture":"amd64"},)"
      R"("process":{"pid":4242,"title":"java","argv":["-jar","checkout.jar"]}},"data":[)";
  for (int i = 0; i < kBatchSize; ++i) {
    // The comma goes before every element but the first, because JSON allows none after the last.
    if (i > 0) text += ',';
    text += transactionJson(i);
  }
  // Closes, in order, the array of transactions, the inner "data" object and the outer object.
  text += "]}}";
  return text;
}

// A row with the same kind of content as the transactions above, already flattened: the start time
// is 1700000000 seconds written as a UTC date, and the duration 32 is the whole part of 32.592981.
// Only the name and the id depend on the index.
structs::MonitorFeed monitorRow(int i) {
  structs::MonitorFeed row;
  row.device_id = "device-0001";
  row.use_case_id = "OAPM";
  row.environment = "production";
  row.hostname = "web-01";
  row.platform = "Linux";
  row.service_name = "checkout";
  row.service_type = "Java";
  row.start_date = "2023-11-14";
  row.start_time = "2023-11-14T22:13:20Z";
  row.end_time = "2023-11-14T22:13:20Z";
  row.transaction_name = "GET /api/orders/" + std::to_string(i);
  row.transaction_id = "945254c567a5" + std::to_string(1000 + i);
  row.duration = 32;
  row.event = "TRANSACTION";
  row.transaction_type = "request";
  row.transaction_status = 200;
  row.status_code_series = "HTTP 2xx";
  row.method = "GET";
  row.request_endpoint = "GET";
  // The headers are themselves JSON text held in one value. The line break before the closing
  // brace lies inside the raw literal and so belongs to the value; reindenting here would change
  // the bytes measured.
  row.request_header =
      R"({"Accept":["application/json","text/plain"],"Cookie":"[REDACTED]","User-Agent":"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"
})";
  row.address = "shop.example.com";
  row.port = 443;
  row.remote_address = "192.168.1.20";
  row.response_header = R"({"Content-Type":"application/json;charset=UTF-8","X-Cache":"miss"})";
  row.response_status_code = 200;
  row.user_id = "u-42";
  row.experience_tbt = 12;
  row.experience_cls = 0.12;
  row.largest_contentful_paint = 812;
  row.first_contentful_paint = 405;
  row.time_to_first_byte = 95;
  row.browser = "Firefox";
  row.os = "Linux";
  row.device = "Other";
  row.location = "DE";
  row.state = "Berlin";
  row.latitude = 52.52;
  row.longitude = 13.405;
  return row;
}

structs::MonitorMessage monitorMessage() {
  structs::MonitorMessage message;
  message.identifier.device_id = "device-0001";
  message.channel_definition_id = "monitor-channel-0001";
  for (int i = 0; i < kBatchSize; ++i) message.feed.push_back(monitorRow(i));
  return message;
}

// Call this after the timed loop, when the iteration count is final. Both totals are per run, not
// per iteration: 1,000 iterations report 50,000 items and 1,000 times the text's size.
void reportBatch(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * kBatchSize);
}

void BM_DecodeTransactionBatch(benchmark::State& state) {
  const std::string text = transactionBatchJson();
  for (auto _ : state) {
    // A new record each time, so no iteration finds fields or vector capacity left by the one
    // before. Its construction and destruction are therefore part of the measured time.
    structs::PackagedTransaction batch;
    auto decoded = json::decodeJson(batch, text);
    // Both the result and the filled record are marked as used; otherwise the optimizer could drop
    // work whose outcome nobody reads.
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(batch);
  }
  reportBatch(state, text.size());
}
BENCHMARK(BM_DecodeTransactionBatch);

// Baseline: simdjson's parse of the same bytes, with no record built.
void BM_ParseOnlyTransactionBatch(benchmark::State& state) {
  const std::string text = transactionBatchJson();
  // The parser lives outside the loop because simdjson reuses its buffers from one parse to the
  // next; after the first iteration the baseline measures parsing rather than allocation.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element element;
    // The last argument asks simdjson to copy the input into a buffer with the padding it needs,
    // as a std::string does not promise any. That copy is part of the baseline's time. The element
    // points into the parser's document and is valid only until the next parse.
    auto error = parser.parse(text.data(), text.size(), true).get(element);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(element);
  }
  reportBatch(state, text.size());
}
BENCHMARK(BM_ParseOnlyTransactionBatch);

void BM_EncodeMonitorRows(benchmark::State& state) {
  const structs::MonitorMessage message = monitorMessage();
  std::string out;
  for (auto _ : state) {
    // Clearing rather than recreating the string keeps its capacity in practice, so later
    // iterations measure writing and not growth.
    out.clear();
    json::appendJson(out, message);
    benchmark::DoNotOptimize(out.data());
  }
  // The string still holds the last iteration's text, and the message is constant, so its size
  // stands for every iteration.
  reportBatch(state, out.size());
}
BENCHMARK(BM_EncodeMonitorRows);

// Baseline: appending the finished text of the same message, row by row.
void BM_AppendFinishedMonitorRows(benchmark::State& state) {
  const structs::MonitorMessage message = monitorMessage();
  std::string head = json::encodeJson(message);
  // Keeps the encoded message up to and including its first '['. This relies on the feed being the
  // first array in the text and the last field of the message, since the loop closes it with "]}"
  // straight after the rows.
  head.resize(head.find('[') + 1);
  std::vector<std::string> rows;
  // Each row is encoded before timing starts, which leaves only the appends, the commas and the
  // closing brackets in the loop.
  for (const auto& row : message.feed) rows.push_back(json::encodeJson(row));
  std::string out;
  for (auto _ : state) {
    out.clear();
    out += head;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) out += ',';
      out += rows[i];
    }
    out += "]}";
    benchmark::DoNotOptimize(out.data());
  }
  reportBatch(state, out.size());
}
BENCHMARK(BM_AppendFinishedMonitorRows);

} // namespace
