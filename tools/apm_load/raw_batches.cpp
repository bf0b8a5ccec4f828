#include "raw_batches.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "util/parse_text.h"
#include "util/time_text.h"

namespace vantrel::tools {
namespace {

struct ServiceProfile {
  const char* name;
  const char* environment;
  const char* language;
  const char* hostname;
  const char* host;
};

// innerDocument draws an index into this table, and the same entry supplies the metadata, the URLs
// of transactions and the profile key.
constexpr std::array<ServiceProfile, 3> kServices{{
    {"checkout-service", "production", "java", "app-node-01", "shop.example.com"},
    {"inventory-api", "production", "go", "app-node-02", "inventory.internal"},
    {"storefront", "staging", "nodejs", "web-node-07", "www.example.com"},
}};

constexpr std::array<const char*, 6> kRoutes{"/api/orders/{id}", "/api/cart",          "/api/products",
                                             "/api/users/{id}",  "/api/payments/{id}", "/health"};
// GET is listed twice so that a uniform draw gives it half of the requests. Three distinct methods
// with six routes make the 18 default names.
constexpr std::array<const char*, 4> kMethods{"GET", "GET", "POST", "PUT"};
// The methods of the numbered names, each with every route.
constexpr std::array<const char*, 4> kNameMethods{"GET", "POST", "PUT", "DELETE"};
// 4 methods times 6 routes is 24. Adding a route or method without changing kMaxNames stops the
// build here, which keeps the index arithmetic below within both tables.
static_assert(RawBatchGenerator::kMaxNames == kNameMethods.size() * kRoutes.size());

// Callers put no quotes of their own around the text.
void appendText(std::string& out, std::string_view text) {
  json::JsonWriter::appendEscaped(out, text);
}

} // namespace

// Cuts the text at each colon and stores the parts in the order of `parts`. "8:2:1" gives 8, 2 and
// 1; "8:2" runs out of colons with index at 2 and gives nothing, as does "0:0:0".
std::optional<LoadMix> parseLoadMix(std::string_view text) {
  LoadMix mix;
  unsigned* parts[] = {&mix.transactions, &mix.spans, &mix.metricsets};
  std::size_t index = 0;
  while (index < 3) {
    const std::size_t colon = text.find(':');
    const auto value = text::parseInt64(text.substr(0, colon));
    // The upper limit of 1000 per weight also keeps the sum at 3000 or less, far from overflowing
    // unsigned.
    if (!value || *value < 0 || *value > 1000) return std::nullopt;
    *parts[index++] = static_cast<unsigned>(*value);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (index != 3 || mix.transactions + mix.spans + mix.metricsets == 0) return std::nullopt;
  return mix;
}

// A batch size of 0 becomes 1, so a document has at least one record. The cap on nameCount keeps
// drawn name indexes inside the tables.
RawBatchGenerator::RawBatchGenerator(std::uint64_t seed, std::size_t batchSize, std::size_t nameCount)
    : random_(seed), batchSize_(batchSize == 0 ? 1 : batchSize), nameCount_(std::min(nameCount, kMaxNames)) {}

// The quotient picks the method and the remainder the route: index 7 gives 7 / 6 = 1 and 7 % 6 =
// 1, so "POST /api/cart". Indexes from 24 on wrap around. appendTransaction uses the same
// arithmetic, and the two must stay in step for names to match.
std::string RawBatchGenerator::transactionName(std::size_t index) {
  index %= kMaxNames;
  return fmt::format("{} {}", kNameMethods[index / kRoutes.size()], kRoutes[index % kRoutes.size()]);
}

BatchKind RawBatchGenerator::nextKind(const LoadMix& mix) {
  const unsigned total = mix.transactions + mix.spans + mix.metricsets;
  // With 8:2:1 the total is 11: positions 0 to 7 are transactions, 8 and 9 spans, 10 a metric set,
  // and 11 starts over. The modulus of 1 avoids a division by zero for an all-zero mix, which then
  // yields metric sets.
  const auto draw = static_cast<unsigned>(kindCursor_++ % (total == 0 ? 1 : total));
  if (draw < mix.transactions) return BatchKind::kTransaction;
  if (draw < mix.transactions + mix.spans) return BatchKind::kSpan;
  return BatchKind::kMetricset;
}

std::string RawBatchGenerator::hexId(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(digits, '0');
  // Each digit takes one draw from the engine and uses its low four bits.
  for (char& c : id) c = kHex[random_() & 0xF];
  return id;
}

// Reads the wall clock, so time stamps differ between runs even with the same seed.
std::int64_t RawBatchGenerator::nowMicros() const {
  return text::toUnixMicros(std::chrono::system_clock::now());
}

void RawBatchGenerator::appendMetadata(std::string& out, std::size_t service) {
  const ServiceProfile& s = kServices[service];
  // Doubled braces are fmt's escape for a single one, and each {} takes the next argument, so
  // fields and arguments must be changed together. The language name fills three fields and the
  // host name another three.
  out += fmt::format(
      R"({{"service":{{"name":"{}","environment":"{}","version":"2.4.1","language":{{"name":"{}","version":"17"}},)"
      R"("runtime":{{"name":"{}","version":"17.0.8"}},"agent":{{"name":"{}","version":"1.43.0",)"
      R"("ephemeral_id":"{}"}},"node":{{"configured_name":"{}"}}}},)"
      R"("system":{{"hostname":"{}","detected_hostname":"{}","architecture":"amd64","platform":"linux"}},)"
      R"("process":{{"pid":{},"ppid":1,"title":"{}"}}}})",
      s.name, s.environment, s.language, s.language, s.language, hexId(36), s.hostname, s.hostname,
      s.hostname, 1000 + service * 17, s.name);
}

bool RawBatchGenerator::appendTransaction(std::string& out, std::size_t service) {
  const ServiceProfile& s = kServices[service];
  const std::string id = hexId(16);
  const std::string traceId = hexId(32);
  if (recentTransactionIds_.size() < 256) {
    recentTransactionIds_.push_back(id);
  } else {
    recentTransactionIds_[random_() % recentTransactionIds_.size()] = id;
  }
  const char* route = nullptr;
  const char* method = nullptr;
  if (nameCount_ > 0) {
    const std::size_t index = random_() % nameCount_;
    method = kNameMethods[index / kRoutes.size()];
    route = kRoutes[index % kRoutes.size()];
  } else {
    route = kRoutes[random_() % kRoutes.size()];
    method = kMethods[random_() % kMethods.size()];
  }
  const bool failed = failuresPer10000_ > 0 && random_() % 10000 < failuresPer10000_;
  const unsigned status = failed ? 500 : random_() % 20 == 0 ? 503 : 200;
  const double duration = static_cast<double>(random_() % 250000) / 1000.0 + 0.5;
  const unsigned kindDraw = static_cast<unsigned>(random_() % 10);
  const char* type = kindDraw < 8 ? "request" : (kindDraw == 8 ? "page-load" : "messaging");
  const std::int64_t timestamp = nowMicros();
  std::string record = fmt::format(
      R"({{"id":"{}","trace_id":"{}","name":"{} {}","type":"{}","duration":{},"timestamp":{},)"
      R"("result":"HTTP {}xx","outcome":"{}","sampled":true,"sample_rate":1,)"
      R"("span_count":{{"started":{},"dropped":0}},"context":{{"request":{{"method":"{}","http_version":"1.1",)"
      R"("url":{{"protocol":"https:","full":"https://{}:8443{}?expand=items","hostname":"{}","port":"8443",)"
      R"("pathname":"{}","search":"?expand=items"}},"headers":{{"Accept":["application/json"],)"
      R"("Accept-Encoding":["gzip, deflate, br"],"User-Agent":["Mozilla/5.0 (X11; Linux x86_64; rv:120.0) )"
      R"(Gecko/20100101 Firefox/120.0"],"X-Request-Id":["{}"]}},"socket":{{"remote_address":"10.20.{}.{}",)"
      R"("encrypted":true}}}},"response":{{"status_code":{},"headers":{{"Content-Type":)"
      R"(["application/json; charset=utf-8"],"Content-Length":["{}"]}},"finished":true,"headers_sent":true}},)"
      R"("user":{{"id":"user-{}"}},"page":{{"url":"https://{}{}","referer":"https://{}/"}},)"
      R"("tags":{{"region":"eu-west-1","tenant":"t-{}"}}}}}})",
      id, traceId, method, route, type, duration, timestamp, status / 100,
      status < 500 ? "success" : "failure", 1 + random_() % 8, method, s.host, route, s.host, route,
      hexId(32), random_() % 256, random_() % 256, status, 200 + random_() % 4000, random_() % 100000, s.host,
      route, s.host, random_() % 50);
  if (failed) {
    failures_.push_back(
        FailedTransaction{id, record, service, errorRecord(id, traceId, timestamp, method, route, service)});
    if (withholdFailures_) return false;
  }
  out += record;
  return true;
}

// The error record of a failed request: a checked exception of the service's code, frames from
// the application down to the framework, and a cause chain of depth two.
std::string RawBatchGenerator::errorRecord(const std::string& transactionId, const std::string& traceId,
                                           std::int64_t timestamp, std::string_view method,
                                           std::string_view route, std::size_t service) {
  const ServiceProfile& s = kServices[service];
  const unsigned order = 1000 + static_cast<unsigned>(random_() % 9000);
  return fmt::format(
      R"({{"id":"{}","timestamp":{},"culprit":"com.example.shop.OrderService.commit","trace_id":"{}",)"
      R"("parent_id":"{}","transaction_id":"{}","transaction":{{"sampled":true,"type":"request","name":"{} {}"}},)"
      R"("exception":{{"message":"Could not commit order {}","type":"com.example.shop.OrderException",)"
      R"("module":"com.example.shop","handled":false,"attributes":{{"order":"{}"}},)"
      R"("cause":[{{"type":"java.sql.SQLTransientConnectionException",)"
      R"("message":"Connection is not available, request timed out after 30000ms.",)"
      R"("cause":[{{"type":"java.net.SocketTimeoutException","message":"Read timed out"}}]}}],)"
      R"("stacktrace":[{{"classname":"com.example.shop.OrderService","function":"commit",)"
      R"("filename":"OrderService.java","abs_path":"com/example/shop/OrderService.java","lineno":118,)"
      R"("library_frame":false,"module":"com.example.shop","context_line":"    repository.save(order);"}},)"
      R"({{"classname":"com.example.shop.OrderController","function":"post","filename":"OrderController.java",)"
      R"("lineno":42}},{{"classname":"org.example.web.Dispatcher","function":"dispatch",)"
      R"("filename":"Dispatcher.java","lineno":0,"library_frame":true}},{{"classname":"java.lang.Thread"}}]}},)"
      R"("context":{{"request":{{"method":"{}","http_version":"1.1","url":{{"protocol":"https:",)"
      R"("full":"https://{}:8443{}","hostname":"{}","port":8443,"pathname":"{}"}},)"
      R"("headers":{{"Accept":["application/json"],"Content-Type":["application/json"]}},)"
      R"("socket":{{"remote_address":"10.20.{}.{}","encrypted":true}},"body":{{"order":{},"items":2}}}},)"
      R"("response":{{"status_code":500,"headers":{{"Content-Type":"application/json"}},"headers_sent":true,)"
      R"("finished":true}},"service":{{"name":"{}","environment":"{}","language":{{"name":"{}"}}}}}}}})",
      hexId(32), timestamp, traceId, transactionId, transactionId, method, route, order, order, method,
      s.host, route, s.host, route, random_() % 256, random_() % 256, order, s.name, s.environment,
      s.language);
}

void RawBatchGenerator::setFailures(double percent, bool withhold) {
  failuresPer10000_ = static_cast<std::uint64_t>(std::clamp(percent, 0.0, 100.0) * 100.0 + 0.5);
  withholdFailures_ = withhold;
}

std::vector<FailedTransaction> RawBatchGenerator::takeFailures() {
  return std::exchange(failures_, {});
}

void RawBatchGenerator::appendSpan(std::string& out) {
  // The pool outlives a batch, so a span may name a transaction from an earlier message. With no
  // transaction generated yet, a random id stands in. The chosen id serves as both transaction and
  // parent id.
  const std::string parent = recentTransactionIds_.empty()
                                 ? hexId(16)
                                 : recentTransactionIds_[random_() % recentTransactionIds_.size()];
  const double duration = static_cast<double>(random_() % 40000) / 1000.0 + 0.1;
  // About a third of the spans are outgoing HTTP calls; the rest are database queries.
  if (random_() % 3 == 0) {
    out += fmt::format(
        R"({{"id":"{}","transaction_id":"{}","parent_id":"{}","trace_id":"{}","name":"GET pricing.internal",)"
        R"("type":"external.http","subtype":"http","action":"GET","timestamp":{},"duration":{},"outcome":"success",)"
        R"("sync":true,"SpanContext":{{"http":{{"url":"http://pricing.internal:8080/v1/prices?sku={}",)"
        R"("status_code":200,"method":"GET"}},"destination":{{"address":"pricing.internal","port":8080,)"
        R"("SpanService":{{"type":"external","name":"pricing","resource":"pricing.internal:8080"}}}}}}}})",
        hexId(16), parent, parent, hexId(32), nowMicros(), duration, random_() % 100000);
    return;
  }
  out += fmt::format(
      R"({{"id":"{}","transaction_id":"{}","parent_id":"{}","trace_id":"{}","name":"SELECT FROM orders",)"
      R"("type":"db.postgresql.query","subtype":"postgresql","action":"query","timestamp":{},"duration":{},)"
      R"("outcome":"success","sync":true,"SpanContext":{{"db":{{"instance":"shop","statement":)"
      R"("SELECT o.id, o.total, o.status FROM orders o WHERE o.customer_id = $1 ORDER BY o.created_at DESC LIMIT 20",)"
      R"("type":"sql","user":"app","rows_affected":{}}},"destination":{{"address":"db.internal","port":5432,)"
      R"("SpanService":{{"type":"db","name":"postgresql","resource":"postgresql/shop"}}}}}}}})",
      hexId(16), parent, parent, hexId(32), nowMicros(), duration, random_() % 20);
}

void RawBatchGenerator::appendMetricset(std::string& out) {
  auto pct = [&] { return static_cast<double>(random_() % 1000) / 1000.0; };
  // The ranges keep the samples consistent: free memory stays below 12,000,000,000 of
  // 17,179,869,184 bytes, used heap below 2,000,000,000 with 2,147,483,648 committed, and used
  // non-heap below 250,000,000 with 268,435,456 committed. Keep used below committed when changing
  // them.
  out += fmt::format(
      R"({{"timestamp":{},"tags":{{"host":"app"}},"samples":{{"system.cpu.total.norm.pct":{{"value":{}}},)"
      R"("system.process.cpu.total.norm.pct":{{"value":{}}},"system.memory.total":{{"value":17179869184}},)"
      R"("system.memory.actual.free":{{"value":{}}},"jvm.memory.heap.committed":{{"value":{}}},)"
      R"("jvm.memory.heap.used":{{"value":{}}},"jvm.memory.heap.max":{{"value":4294967296}},)"
      R"("jvm.memory.non_heap.committed":{{"value":{}}},"jvm.memory.non_heap.used":{{"value":{}}},)"
      R"("jvm.gc.alloc":{{"value":{}}},"jvm.thread.count":{{"value":{}}}}}}})",
      nowMicros(), pct(), pct(), 4000000000ULL + random_() % 8000000000ULL, 2147483648ULL,
      1000000000ULL + random_() % 1000000000ULL, 268435456ULL, 200000000ULL + random_() % 50000000ULL,
      random_() % 100000000ULL, 40 + random_() % 60);
}

std::string RawBatchGenerator::innerDocument(BatchKind kind) {
  const std::size_t service = static_cast<std::size_t>(random_() % kServices.size());
  std::string out;
  out.reserve(batchSize_ * 1200 + 1024);
  out += R"({"data":{"data":[)";
  std::size_t added = 0;
  for (std::size_t i = 0; i < batchSize_; ++i) {
    const std::size_t start = out.size();
    if (added > 0) out += ',';
    bool kept = true;
    switch (kind) {
      case BatchKind::kTransaction:
        kept = appendTransaction(out, service);
        break;
      case BatchKind::kSpan:
        appendSpan(out);
        break;
      case BatchKind::kMetricset:
        appendMetricset(out);
        break;
    }
    if (kept) {
      ++added;
    } else {
      out.resize(start); // a withheld failure: not even its comma
    }
  }
  appendDocumentEnd(out, kind, service);
  return out;
}

void RawBatchGenerator::appendDocumentEnd(std::string& out, BatchKind kind, std::size_t service) {
  out += R"(],"metadata":)";
  appendMetadata(out, service);
  out += R"(,"type":)";
  appendText(out, kind == BatchKind::kTransaction ? "transaction"
                  : kind == BatchKind::kSpan      ? "span"
                                                  : "metricset");
  out += R"(},"headers":{"Content-Type":["application/x-ndjson"],"User-Agent":["apm-agent/1.43.0"]},)";
  out += R"("profile_key":"pk-)";
  out += kServices[service].name;
  out += R"("})";
}

std::string RawBatchGenerator::transactionEnvelope(std::size_t service,
                                                   const std::vector<std::string>& records) {
  std::string inner = R"({"data":{"data":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) inner += ',';
    inner += records[i];
  }
  appendDocumentEnd(inner, BatchKind::kTransaction, service % kServices.size());
  return envelopeOf(inner);
}

std::string RawBatchGenerator::envelope(BatchKind kind) {
  return envelopeOf(innerDocument(kind));
}

std::string RawBatchGenerator::envelopeOf(std::string_view inner) {
  std::string out;
  out.reserve(inner.size() + inner.size() / 8 + 64);
  out += R"({"Data":)";
  appendText(out, inner);
  out += R"(,"Topic":"apm-intake"})";
  return out;
}

} // namespace vantrel::tools
