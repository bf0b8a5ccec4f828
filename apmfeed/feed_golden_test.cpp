// Golden equality of the feed messages: the dispatcher decodes batches into feed records (reusing
// the batches and messages it handed on before, as the pipeline does), and every message it
// leads to must be byte for byte the one that the full records of the same text give. Checked on
// the record fixtures and on a randomised corpus (fixed seed) of batches whose records mix the
// members the rows read with others, keys in other letter cases, repeated members, values of the
// wrong type, nulls and free-form members.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "feed_tasks.h"
#include "json/decode.h"
#include "json/writer.h"
#include "raw_dispatch.h"
#include "support/test_paths.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

std::string envelope(std::string_view inner) {
  std::string out = R"({"Data":)";
  json::JsonWriter::appendEscaped(out, inner);
  return out + R"(,"Topic":"t"})";
}

std::string encoded(const std::optional<FeedData>& feed) {
  if (!feed) return "(no message)";
  std::string out = feed->Type + " ";
  out += feed->Data.text();
  return out;
}

// The two roads from one raw message to its feed message.
class TwoRoads {
 public:
  // The message of the full records of `inner`, the batch of the kind the dispatcher found.
  template <typename Item>
  std::string fullRoad(std::string_view inner) {
    if constexpr (std::is_same_v<Item, TR>) {
      structs::PackagedTransaction batch;
      (void)json::decodeJson(batch, inner);
      return encoded(transactionFeed(batch, fullNames_, identity_));
    } else if constexpr (std::is_same_v<Item, SP>) {
      structs::PackagedSpan batch;
      (void)json::decodeJson(batch, inner);
      return encoded(spanFeed(batch, fullNames_, identity_));
    } else {
      structs::PackagedMetrics batch;
      (void)json::decodeJson(batch, inner);
      return encoded(metricsFeed(batch, identity_));
    }
  }

  // The module's road: the dispatcher's decode into a used batch, the feed built into a used
  // message, both handed back afterwards.
  std::string moduleRoad(RawBatch& batch) {
    std::string out;
    FeedData spare = feeds_.takeSpare();
    std::optional<FeedData> feed;
    if (auto* tr = std::get_if<TR>(&batch)) {
      feed = transactionFeed(tr->Data, moduleNames_, identity_, std::move(spare));
      out = encoded(feed);
      transactions_.recycle(std::move(*tr));
    } else if (auto* sp = std::get_if<SP>(&batch)) {
      feed = spanFeed(sp->Data, moduleNames_, identity_, std::move(spare));
      out = encoded(feed);
      spans_.recycle(std::move(*sp));
    } else if (auto* mt = std::get_if<MT>(&batch)) {
      feed = metricsFeed(mt->Data, identity_, std::move(spare));
      out = encoded(feed);
      metrics_.recycle(std::move(*mt));
    }
    if (feed) feeds_.recycle(std::move(*feed));
    return out;
  }

  // Compares the two roads for one inner document. Records without a time are dated now, so a
  // comparison that a new second split is made again.
  void expectSameMessage(std::string_view inner) {
    SCOPED_TRACE(std::string(inner.substr(0, 2000)));
    const std::string message = envelope(inner);
    for (int attempt = 0; attempt < 3; ++attempt) {
      Result<RawBatch> batch = decoder_.decode(message);
      ASSERT_TRUE(batch.ok()) << batch.error().message();
      std::string before;
      std::string after;
      std::string module;
      std::visit(
          [&](auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (!std::is_same_v<Item, std::monostate>) {
              before = fullRoad<Item>(inner);
              module = moduleRoad(*batch);
              after = fullRoad<Item>(inner);
            }
          },
          *batch);
      if (before != after) continue;
      EXPECT_EQ(module, before);
      ++compared_;
      return;
    }
    ADD_FAILURE() << "the clock kept changing the full road's message";
  }

  // Both roads name span parents from what their transactions stored.
  void rememberTransaction(const std::string& id, const std::string& name) {
    fullNames_.Set(id, name);
    moduleNames_.Set(id, name);
  }
  int compared() const { return compared_; }

 private:
  testing::FixedFeedIdentity identity_;
  DataStore fullNames_{1000, std::chrono::seconds(300)};
  DataStore moduleNames_{1000, std::chrono::seconds(300)};
  MetricsQueue metrics_{kQueueCapacity};
  TransactionQueue transactions_{kQueueCapacity};
  SpanQueue spans_{kQueueCapacity};
  FeedQueue feeds_{kQueueCapacity};
  RawMessageDecoder decoder_{BatchSources{&metrics_, &transactions_, &spans_}};
  int compared_ = 0;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FeedGoldenTest, RecordFixturesGiveTheSameMessagesBothWays) {
  TwoRoads roads;
  roads.rememberTransaction("945254c567a5417e", "GET /checkout");
  for (const char* name :
       {"transaction_batch.input.json", "span_batch.input.json", "metricset_batch.input.json"}) {
    SCOPED_TRACE(name);
    const std::string inner = readFile(vantrel::testing::sourceDir() / "commons/structs/testdata" / name);
    ASSERT_FALSE(inner.empty());
    roads.expectSameMessage(inner);
  }
  EXPECT_EQ(roads.compared(), 3);
}

// Random batches: the members the rows read, and everything that can happen to them.
class RandomBatches {
 public:
  explicit RandomBatches(std::uint64_t seed) : random_(seed) {}

  std::string transactions() {
    return batch("transaction", [this] { return transaction(); });
  }
  std::string spans() {
    return batch("span", [this] { return span(); });
  }
  std::string metricsets() {
    return batch("metricset", [this] { return metricset(); });
  }
  const std::vector<std::string>& transactionIds() const { return ids_; }

 private:
  using Member = std::pair<std::string, std::string>;

  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[random_() % N];
  }

  // A key as written: now and then with some letters in another case.
  std::string key(std::string_view name) {
    std::string out(name);
    if (chance(12)) {
      for (char& c : out) {
        if (chance(50) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return out;
  }
  static std::string quoted(std::string_view text) {
    std::string out;
    json::JsonWriter::appendEscaped(out, text);
    return out;
  }
  std::string text() {
    static const char* const kTexts[] = {"",
                                         "GET",
                                         "GET /api/cart",
                                         "a<b>&c",
                                         "caf\xc3\xa9",
                                         "\xe2\x80\xa8",
                                         "tab\tnew\nline",
                                         "q\"b\\s",
                                         "0aaaaaaaaaaaaaaa",
                                         "postgresql",
                                         "SELECT 1",
                                         "db.internal",
                                         "8080"};
    if (chance(8)) return R"("\u0041\u00e9")"; // escapes in the input itself
    return quoted(pick(kTexts));
  }
  std::string integer() {
    static const char* const kIntegers[] = {
        "0", "-1", "200", "503", "8443", "1700000000123456", "9223372036854775807", "-9223372036854775808"};
    return pick(kIntegers);
  }
  std::string number() {
    static const char* const kNumbers[] = {"0",    "-0",      "250.9", "900",     "1e3",
                                           "0.12", "1234.56", "-3.5",  "1.5e300", "12345678901234567890",
                                           "45.9"};
    return pick(kNumbers);
  }
  std::string anyValue(int depth = 0) {
    switch (random_() % (depth < 2 ? 8 : 5)) {
      case 0:
        return text();
      case 1:
        return number();
      case 2:
        return chance(50) ? "true" : "false";
      case 3:
        return "null";
      case 4:
        return integer();
      case 5: {
        std::string out = "[";
        for (int i = 0, n = static_cast<int>(random_() % 3); i < n; ++i)
          out += (i ? "," : "") + anyValue(depth + 1);
        return out + "]";
      }
      default: {
        std::vector<Member> members;
        for (int i = 0, n = static_cast<int>(random_() % 4); i < n; ++i)
          members.emplace_back(pick(kFreeKeys), anyValue(depth + 1));
        return object(std::move(members), false);
      }
    }
  }
  // Mostly a value of the member's own type, now and then anything else.
  std::string typed(std::string value) { return chance(10) ? anyValue() : std::move(value); }

  // An object of `members` in random order, now and then one of them given twice (with another
  // value, null, or a value of the wrong type) and an unknown member beside them.
  std::string object(std::vector<Member> members, bool withNoise = true) {
    if (withNoise && !members.empty() && chance(15)) {
      const Member& again = members[random_() % members.size()];
      members.emplace_back(again.first, chance(50) ? anyValue() : "null");
    }
    if (withNoise && chance(20)) members.emplace_back(pick(kFreeKeys), anyValue());
    std::shuffle(members.begin(), members.end(), random_);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += ',';
      out += quoted(key(members[i].first));
      out += ':';
      out += members[i].second;
    }
    return out + "}";
  }
  // Each member is left out now and then.
  std::string someOf(std::vector<Member> members) {
    std::vector<Member> kept;
    for (Member& m : members) {
      if (chance(80)) kept.push_back(std::move(m));
    }
    return typed(object(std::move(kept)));
  }

  std::string headers() {
    if (chance(10)) return chance(50) ? "null" : "{}";
    std::vector<Member> members;
    for (int i = 0, n = 1 + static_cast<int>(random_() % 4); i < n; ++i) {
      std::string value = chance(80) ? "[" + text() + "]" : anyValue();
      members.emplace_back(pick(kHeaderNames), std::move(value));
    }
    return typed(object(std::move(members), false));
  }
  std::string attributes() {
    static const char* const kAttributeNames[] = {"db.system", "db.statement", "DB.SYSTEM", "net.peer.name"};
    std::vector<Member> members;
    for (int i = 0, n = static_cast<int>(random_() % 3); i < n; ++i)
      members.emplace_back(pick(kAttributeNames), chance(70) ? text() : anyValue());
    return typed(object(std::move(members), false));
  }
  std::string otel() { return someOf({{"span_kind", text()}, {"attributes", attributes()}}); }
  std::string type() {
    static const char* const kTypes[] = {"request",
                                         "request.sub",
                                         "external",
                                         "external.http",
                                         "db",
                                         "db.mysql.query",
                                         "unknown",
                                         "page-load",
                                         "page-exit",
                                         "route-change",
                                         "user-interaction",
                                         "Request",
                                         "messaging",
                                         ""};
    return typed(quoted(pick(kTypes)));
  }
  std::string port() {
    static const char* const kPorts[] = {"8080", "", "80a", "+81", "-1", "99999999999999999999", " 8", "0"};
    return typed(quoted(pick(kPorts)));
  }
  std::string request() {
    return someOf({{"method", typed(text())},
                   {"url", someOf({{"hostname", typed(text())}, {"port", port()}, {"full", text()}})},
                   {"headers", headers()},
                   {"socket", someOf({{"remote_address", typed(text())}, {"encrypted", "true"}})},
                   {"http_version", text()}});
  }
  std::string response() {
    return someOf({{"status_code", typed(integer())}, {"headers", headers()}, {"finished", "true"}});
  }
  std::string timestamp() {
    return typed(chance(90) ? "17" + std::to_string(random_() % 100000000000000) : "0");
  }

  std::string transaction() {
    const std::string id = "t" + std::to_string(random_() % 1000);
    if (ids_.size() < 200) ids_.push_back(id);
    const std::string context = someOf({
        {"request", request()},
        {"response", response()},
        {"user", someOf({{"id", typed(text())}, {"username", text()}})},
        {"page", someOf({{"referer", typed(text())}, {"url", typed(text())}})},
        {"http", someOf({{"method", typed(text())}, {"status_code", typed(integer())}, {"url", text()}})},
        {"db", someOf({{"system", typed(text())},
                       {"statement", typed(text())},
                       {"type", typed(text())},
                       {"instance", text()}})},
        {"destination", someOf({{"address", typed(text())}, {"port", typed(integer())}})},
        {"tags", anyValue()},
        {"custom", anyValue()},
    });
    return someOf({
        {"timestamp", timestamp()},
        {"name", typed(text())},
        {"id", typed(quoted(id))},
        {"type", type()},
        {"duration", typed(number())},
        {"result", typed(text())},
        {"context", context},
        {"user_location", someOf({{"state", typed(text())},
                                  {"latitude", typed(number())},
                                  {"longitude", typed(number())},
                                  {"country", typed(text())}})},
        {"user_agent", someOf({{"browser_name", typed(text())},
                               {"os_name", typed(text())},
                               {"device_name", typed(text())},
                               {"full", text()}})},
        {"otel", otel()},
        {"experience", someOf({{"cls", typed(chance(50) ? integer() : number())}, {"tbt", typed(number())}})},
        {"marks", someOf({{"agent", someOf({{"largestContentfulPaint", typed(integer())},
                                            {"firstContentfulPaint", typed(integer())},
                                            {"timeToFirstByte", typed(integer())}})}})},
        {"trace_id", text()},
        {"sampled", "true"},
        {"metadata", metadata()},
    });
  }

  std::string span() {
    const std::string parent = !ids_.empty() && chance(70) ? ids_[random_() % ids_.size()] : "s0";
    const std::string spanContext = someOf({
        {"request", request()},
        {"response", response()},
        {"db", someOf({{"system", typed(text())}, {"statement", typed(text())}, {"type", typed(text())}})},
        {"page", someOf({{"url", typed(text())}})},
        {"http", someOf({{"method", typed(text())}, {"status_code", typed(integer())}, {"url", text()}})},
        {"destination", someOf({{"address", typed(text())},
                                {"port", typed(integer())},
                                {"SpanService", someOf({{"resource", typed(text())}, {"name", text()}})}})},
        {"message", anyValue()},
    });
    return someOf({
        {"parent_id", typed(quoted(parent))},
        {"id", typed(text())},
        {"name", typed(text())},
        {"type", type()},
        {"subtype", typed(text())},
        {"duration", typed(number())},
        {"timestamp", timestamp()},
        {chance(90) ? "SpanContext" : "context", spanContext},
        {"otel", otel()},
        {"stacktrace", anyValue()},
    });
  }

  std::string metricset() {
    static const char* const kSamples[] = {"system.cpu.total.norm.pct",
                                           "system.process.cpu.total.norm.pct",
                                           "system.memory.total",
                                           "system.memory.actual.free",
                                           "jvm.memory.heap.committed",
                                           "jvm.memory.heap.used",
                                           "jvm.memory.heap.max",
                                           "jvm.memory.non_heap.committed",
                                           "jvm.memory.non_heap.used",
                                           "jvm.gc.alloc",
                                           "jvm.thread.count",
                                           "vm_thread_count",
                                           "other.sample"};
    std::vector<Member> samples;
    for (int i = 0, n = static_cast<int>(random_() % 14); i < n; ++i) {
      std::string sample = chance(90) ? object({{"value", typed(number())}, {"unit", text()}}) : anyValue();
      samples.emplace_back(pick(kSamples), std::move(sample));
    }
    return someOf({{"samples", typed(object(std::move(samples), false))},
                   {"timestamp", timestamp()},
                   {"tags", anyValue()}});
  }

  std::string metadata() {
    return someOf(
        {{"service", someOf({{"name", typed(text())},
                             {"environment", typed(text())},
                             {"language", someOf({{"name", typed(text())}, {"version", text()}})},
                             {"version", text()}})},
         {"system", someOf({{"hostname", typed(text())}, {"platform", typed(text())}, {"ip", text()}})}});
  }

  template <typename Record>
  std::string batch(std::string_view kind, Record&& record) {
    std::string records = "[";
    for (int i = 0, n = static_cast<int>(random_() % 6); i < n; ++i) {
      if (i) records += ',';
      records += chance(5) ? anyValue() : record();
    }
    records += "]";
    // The dispatcher finds the kind by the exact names "data" and "type"; the batch members are
    // read like any record's.
    std::string payload = R"({"type":)" + quoted(key(kind));
    payload += R"(,"data":)" + typed(records);
    if (chance(90)) payload += R"(,"metadata":)" + metadata();
    if (chance(10)) payload += R"(,"Data":)" + typed(records);
    payload += "}";
    std::string inner = R"({"data":)" + payload;
    if (chance(80)) inner += R"(,"profile_key":)" + typed(text());
    if (chance(50)) inner += R"(,"headers":)" + headers();
    if (chance(5)) inner += R"(,"DATA":{"metadata":)" + metadata() + "}";
    return inner + "}";
  }

  static constexpr const char* kFreeKeys[] = {"a", "b", "A", "k", "tags", "x<y"};
  static constexpr const char* kHeaderNames[] = {
      "Accept", "accept", "Content-Type", "X-Request-Id", "caf\xc3\xa9", "a", "b", "<x>"};

  std::mt19937_64 random_;
  std::vector<std::string> ids_;
};

TEST(FeedGoldenTest, RandomisedBatchesGiveTheSameMessagesBothWays) {
  RandomBatches corpus(20240619);
  TwoRoads roads;
  constexpr int kBatches = 400;
  for (int i = 0; i < kBatches; ++i) {
    SCOPED_TRACE("batch " + std::to_string(i));
    roads.expectSameMessage(corpus.transactions());
    if (i == kBatches / 2) {
      for (const std::string& id : corpus.transactionIds()) roads.rememberTransaction(id, "name of " + id);
    }
    roads.expectSameMessage(corpus.spans());
    roads.expectSameMessage(corpus.metricsets());
  }
  EXPECT_EQ(roads.compared(), 3 * kBatches);
}

} // namespace
} // namespace vantrel::apmfeed
