// APM records: round trips of realistic batches against golden JSON, and the reading rules that
// keep a batch usable when single records are malformed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "json/decode.h"
#include "json/encode.h"
#include "structs/batch.h"
#include "support/test_paths.h"
#include "util/time_text.h"

namespace vantrel::structs {
namespace {

// Returns the file's text without its final line breaks, so that an end-of-file newline does not
// count as a difference from the encoder's output. A missing file fails the test but does not stop
// it: the caller then gets an empty string.
std::string readTestData(const std::string& name) {
  const std::filesystem::path path = testing::sourceDir() / "commons/structs/testdata" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test data " << path;
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

// Decodes the intake form, writes it and compares with the golden text; the golden text must
// read back to itself, so a re-published batch is stable.
template <typename Batch>
void expectRoundTrip(const std::string& inputFile, const std::string& goldenFile) {
  // Names the input file in each failure below, since the tests share this helper and its line
  // numbers alone would not tell them apart.
  SCOPED_TRACE(inputFile);
  const std::string golden = readTestData(goldenFile);
  Batch batch;
  const auto decoded = json::decodeJson(batch, readTestData(inputFile));
  // A failed ASSERT leaves just this helper, which must therefore return void; the comparisons
  // below would say nothing about a batch that was not read in full.
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(json::encodeJson(batch), golden);

  // The second pass starts from a fresh batch, so nothing left over from the first decoding can
  // hide a key that the golden text lacks.
  Batch again;
  ASSERT_TRUE(json::decodeJson(again, golden).ok());
  EXPECT_EQ(json::encodeJson(again), golden);
}

TEST(ApmRecordsRoundTrip, RequestTransactionWithHeaders) {
  expectRoundTrip<PackagedTransaction>("transaction_batch.input.json", "transaction_batch.golden.json");
}

TEST(ApmRecordsRoundTrip, DbSpanWithOtelAttributes) {
  expectRoundTrip<PackagedSpan>("span_batch.input.json", "span_batch.golden.json");
}

TEST(ApmRecordsRoundTrip, MetricSets) {
  expectRoundTrip<PackagedMetrics>("metricset_batch.input.json", "metricset_batch.golden.json");
}

TEST(ApmRecordsRoundTrip, EmptySpanOmitsItsEmptiesButKeepsContextAndComposite) {
  // The text shows two kinds of empty field. Plain ones are written with their zero value, such as
  // "duration":0, and empty maps as null. Those marked to be omitted vanish: the request has no
  // "body", and "otel" is {} because both of its fields are left out. The nested objects
  // themselves stay, however empty they are.
  const std::string expected =
      R"({"trace_id":"","parent_id":"","id":"","name":"","type":"","duration":0,"timestamp":0,)"
      R"("SpanContext":{"SpanService":{"name":"","SpanAgent":{"name":""},"target":{"name":"","type":""}},)"
      R"("request":{"socket":{"remote_address":"","encrypted":false},"http_version":"","method":"",)"
      R"("url":{"protocol":"","full":"","hostname":"","port":"","pathname":"","search":"","hash":"","raw":""},)"
      R"("headers":null,"cookies":null,"env":null},)"
      R"("db":{"instance":"","statement":"","type":"","user":"","link":"","rows_affected":0},)"
      R"("page":{"referer":"","url":""},)"
      R"("http":{"url":"","status_code":0,"method":"","response":{"headers":null,"status_code":0,)"
      R"("transfer_size":0,"encoded_body_size":0,"decoded_body_size":0}},)"
      R"("destination":{"address":"","port":0,"SpanService":{"type":"","name":"","resource":""}},)"
      R"("message":{"queue":{"name":""},"age":{"ms":0}},)"
      R"("response":{"status_code":0,"headers":null,"headers_sent":false,"finished":false,"transfer_size":0,)"
      R"("encoded_body_size":0,"decoded_body_size":0}},)"
      R"("composite":{"count":0,"sum":0,"compression_strategy":""},"otel":{}})";
  Span span;
  // The four keys given here carry empty values (empty text, false, an empty list, null), and none
  // of them may appear in the output: an empty value that was sent is dropped just like one that
  // was not.
  ASSERT_TRUE(json::decodeJson(span, R"({"outcome":"","sync":false,"child_ids":[],"stacktrace":null})").ok());
  EXPECT_EQ(json::encodeJson(span), expected);
}

TEST(ApmRecordsRoundTrip, ServiceVersionIsOmittedOnlyWhenAbsentOrNull) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A version of "1.2" is written after runtime and framework, while null and a missing key both
  // give the same output without "version". The two empty objects stay in every row.
  const Case cases[] = {
      {R"({"version":"1.2"})", R"({"runtime":{"version":""},"framework":{"name":""},"version":"1.2"})"},
      {R"({"version":null})", R"({"runtime":{"version":""},"framework":{"name":""}})"},
      {R"({})", R"({"runtime":{"version":""},"framework":{"name":""}})"},
  };
  for (const Case& c : cases) {
    Service service;
    ASSERT_TRUE(json::decodeJson(service, c.input).ok()) << c.input;
    EXPECT_EQ(json::encodeJson(service), c.expected) << c.input;
  }
}

// One rule of reading, checked on a transaction.
struct TransactionRule {
  const char* rule;
  const char* input;
  // False means that decoding must report an error; the check still runs then, because the record
  // has to be usable in spite of it.
  bool clean; // no decoding error is reported
  // Gets the decoded record. An ASSERT inside such a function ends that function alone, and the
  // loop goes on with the next rule.
  std::function<void(const Transaction&)> check;
};

TEST(ApmRecordsReading, TransactionRules) {
  const TransactionRule rules[] = {
      {"keys match without regard to letter case",
       R"({"TIMESTAMP":5,"Name":"n","CONTEXT":{"Request":{"METHOD":"GET"},"Response":{"Status_Code":503}},)"
       R"("Experience":{"TBT":1.5},"User_Agent":{"Browser_Name":"Firefox"}})",
       true,
       [](const Transaction& t) {
         // The input mixes upper, lower and capitalised keys at the top level and inside nested
         // objects, so the match has to ignore case at each depth: "CONTEXT", "Response" and
         // "Status_Code" together lead to context.response.status_code.
         EXPECT_EQ(t.timestamp, 5);
         EXPECT_EQ(t.name, "n");
         EXPECT_EQ(t.context.request.method, "GET");
         EXPECT_EQ(t.context.response.status_code, 503);
         EXPECT_EQ(t.experience.tbt, 1.5);
         EXPECT_EQ(t.user_agent.browser_name, "Firefox");
       }},
      {"a fraction in experience/cls gives 0 and every other field intact",
       R"({"id":"t1","duration":12.5,"experience":{"cls":0.12,"fid":7,"tbt":3.5,"longtask":{"count":2}},)"
       R"("context":{"response":{"status_code":200}},"name":"after"})",
       false,
       [](const Transaction& t) {
         // cls is an integer field, so 0.12 is neither rounded nor cut but refused, which leaves 0
         // and an error. tbt takes 3.5 because it is a floating-point field.
         EXPECT_EQ(t.experience.cls, 0);
         EXPECT_EQ(t.experience.fid, 7);
         EXPECT_EQ(t.experience.tbt, 3.5);
         EXPECT_EQ(t.experience.longtask.count, 2);
         EXPECT_EQ(t.id, "t1");
         EXPECT_EQ(t.duration, 12.5);
         EXPECT_EQ(t.context.response.status_code, 200);
         // "name" stands after the bad value in the input, so this shows that decoding goes on
         // past an error rather than stopping at it.
         EXPECT_EQ(t.name, "after");
       }},
      {"missing keys leave every field empty", "{}", true,
       [](const Transaction& t) {
         EXPECT_EQ(t.timestamp, 0);
         EXPECT_EQ(t.name, "");
         EXPECT_EQ(t.duration, 0);
         EXPECT_FALSE(t.sampled);
         EXPECT_TRUE(t.context.tags.empty());
         // No value at all, which differs from an empty headers object; the optional keeps the two
         // cases apart.
         EXPECT_FALSE(t.context.request.headers.has_value());
         EXPECT_TRUE(t.context.request.body.is_null());
         EXPECT_FALSE(t.context.service.version.has_value());
         EXPECT_TRUE(t.dropped_spans_stats.empty());
       }},
      {"values of the wrong type are left empty, the rest is read",
       R"({"name":42,"sampled":"yes","duration":"12","span_count":[1],"id":"kept",)"
       R"("context":{"tags":"x","request":{"headers":[1],"cookies":{"a":1,"b":"ok"},"method":"POST"}},)"
       R"("user_location":{"latitude":"52.5","longitude":13}})",
       false,
       [](const Transaction& t) {
         EXPECT_EQ(t.name, "");
         EXPECT_FALSE(t.sampled);
         // The text "12" is not converted to the number 12; the same holds for the latitude "52.5"
         // below.
         EXPECT_EQ(t.duration, 0);
         // An array where an object is expected leaves the whole nested record at its defaults.
         EXPECT_EQ(t.span_count.started, 0);
         EXPECT_EQ(t.id, "kept");
         EXPECT_TRUE(t.context.tags.empty());
         EXPECT_FALSE(t.context.request.headers.has_value());
         // A cookie whose value is not text keeps its key with an empty value: "a":1 becomes {"a",
         // ""}, while "b" next to it is read as sent.
         EXPECT_EQ(t.context.request.cookies, (std::map<std::string, std::string>{{"a", ""}, {"b", "ok"}}));
         EXPECT_EQ(t.context.request.method, "POST");
         EXPECT_EQ(t.user_location.latitude, 0);
         EXPECT_EQ(t.user_location.longitude, 13);
       }},
      {"an integer beyond 64 bits is left empty", R"({"timestamp":18446744073709551615,"name":"big"})", false,
       [](const Transaction& t) {
         // The input is 2^64 - 1, which fits an unsigned 64-bit integer but not the signed one
         // used for timestamps. It must give 0; a plain cast would give -1, which GetTimestamp
         // would take for a real time.
         EXPECT_EQ(t.timestamp, 0);
         EXPECT_EQ(t.name, "big");
       }},
      {"free-form members keep any value, numbers as doubles",
       R"({"context":{"custom":{"n":3,"list":[1,"a",null],"obj":{"b":false}},"request":{"body":"raw"}}})",
       true,
       [](const Transaction& t) {
         ASSERT_EQ(t.context.custom.size(), 3u);
         // The 3 in the input has no fraction, yet it is held as a floating-point number, so code
         // that reads these members must not expect an integer type.
         EXPECT_TRUE(t.context.custom.at("n").is_number_float());
         // Whole doubles are written back without a fraction: the 1 in the list comes out as 1 and
         // not 1.0.
         EXPECT_EQ(json::encodeAny(t.context.custom.at("list")), R"([1,"a",null])");
         EXPECT_EQ(t.context.request.body, "raw");
       }},
  };
  for (const TransactionRule& r : rules) {
    SCOPED_TRACE(r.rule);
    // Each rule gets a new record, so a field that is expected to be empty cannot hold a value
    // from the rule before.
    Transaction transaction;
    const auto result = json::decodeJson(transaction, r.input);
    EXPECT_EQ(result.ok(), r.clean);
    r.check(transaction);
  }
}

TEST(ApmRecordsReading, FractionInClsIsReportedWithItsPath) {
  Transaction transaction;
  const auto result = json::decodeJson(transaction, R"({"experience":{"cls":0.12}})");
  ASSERT_FALSE(result.ok());
  // The message gives the kind of JSON value, the path from the root of the record with dots
  // between the keys, and the type that the field needs. Text that is compared in full here has to
  // change together with the decoder's.
  EXPECT_EQ(result.error().message(),
            "json: cannot unmarshal number into field experience.cls of type int64");
}

// Unlike TransactionRule this has no flag for errors: the loop drops the decoding result, and a
// rule is judged by the fields alone.
struct SpanRule {
  const char* rule;
  const char* input;
  std::function<void(const Span&)> check;
};

TEST(ApmRecordsReading, SpanContextKeys) {
  const SpanRule rules[] = {
      {"a context under \"context\" gives an empty span context",
       R"({"id":"s1","context":{"db":{"statement":"SELECT 1"},"SpanService":{"name":"svc"}},"duration":2})",
       [](const Span& s) {
         // The id stands before the unread "context" and the duration after it, so both show that
         // skipping the object leaves its neighbours intact.
         EXPECT_EQ(s.id, "s1");
         EXPECT_EQ(s.duration, 2);
         EXPECT_EQ(s.SpanContext.db.statement, "");
         EXPECT_EQ(s.SpanContext.SpanService.name, "");
       }},
      {"\"SpanContext\" in any letter case is read",
       R"({"spancontext":{"db":{"statement":"SELECT 1"},"spanservice":{"name":"svc","spanagent":{"name":"go"}},)"
       R"("Destination":{"spanService":{"resource":"pg"}}}})",
       [](const Span& s) {
         // Letter case is ignored in each nested object too: "spanservice" and "spanagent" reach
         // SpanService and SpanAgent, and so does "spanService" under "Destination".
         EXPECT_EQ(s.SpanContext.db.statement, "SELECT 1");
         EXPECT_EQ(s.SpanContext.SpanService.name, "svc");
         EXPECT_EQ(s.SpanContext.SpanService.SpanAgent.name, "go");
         EXPECT_EQ(s.SpanContext.destination.SpanService.resource, "pg");
       }},
      {"the intake's own names \"service\" and \"agent\" are not this model's keys",
       R"({"SpanContext":{"service":{"name":"svc","agent":{"name":"go"}},)"
       R"("destination":{"service":{"resource":"pg"}}}})",
       [](const Span& s) {
         // "service" differs from "SpanService" by more than letter case, so it counts as an
         // unknown key, and all that lies below it is skipped.
         EXPECT_EQ(s.SpanContext.SpanService.name, "");
         EXPECT_EQ(s.SpanContext.destination.SpanService.resource, "");
       }},
      {"stack frame source lines use the system's keys",
       R"({"stacktrace":[{"SpanContext_line":"x = 1","pre_SpanContext":["a"],"context_line":"ignored",)"
       R"("lineno":"12"}]})",
       [](const Span& s) {
         // Stops here when the list has another length, because the lines below index its first
         // element without a check.
         ASSERT_EQ(s.stacktrace.size(), 1u);
         EXPECT_EQ(s.stacktrace[0].SpanContext_line, "x = 1");
         EXPECT_EQ(s.stacktrace[0].pre_SpanContext, std::vector<std::string>{"a"});
         // The line number came as the text "12", which is not turned into a number.
         EXPECT_EQ(s.stacktrace[0].lineno, 0);
       }},
  };
  for (const SpanRule& r : rules) {
    SCOPED_TRACE(r.rule);
    Span span;
    (void)json::decodeJson(span, r.input);
    r.check(span);
  }
}

TEST(ApmRecordsReading, MetricSetRules) {
  PackagedMetrics batch;
  const auto result = json::decodeJson(batch, R"({"data":{"TYPE":"MetricSet","data":[
      {"samples":{"a":{"value":"n/a"},"b":{"value":2,"counts":[1,2.5,3]}},"faas":"cold","timestamp":9},
      {"faas":null,"metricsettransaction":{"name":"GET /"},"MetricsetSpan":{"subtype":"pg"}}]}})");
  // The fraction in "counts" and the text in "faas" do not fit their fields, yet both metric sets
  // must come out of the batch.
  EXPECT_FALSE(result.ok());
  ASSERT_EQ(batch.data.data.size(), 2u);
  const Metricset& first = batch.data.data[0];
  EXPECT_EQ(batch.data.type, "MetricSet");
  EXPECT_EQ(first.samples.at("a").value, "n/a"); // kept; only numbers are used as values later
  EXPECT_EQ(first.samples.at("b").value, 2.0);
  // The 2.5 becomes 0 in its own place instead of being dropped, so the list keeps its length and
  // 3 stays at index 2, in step with any list that runs parallel to it.
  EXPECT_EQ(first.samples.at("b").counts, (std::vector<std::int64_t>{1, 0, 3}));
  EXPECT_FALSE(first.faas.has_value()); // wrong type: empty, so not written
  EXPECT_EQ(first.timestamp, 9);
  EXPECT_EQ(json::encodeJson(first).find("faas"), std::string::npos);
  const Metricset& second = batch.data.data[1];
  // A null gives the same empty optional as the wrong type did in the first metric set.
  EXPECT_FALSE(second.faas.has_value());
  EXPECT_EQ(second.MetricsetTransaction.name, "GET /");
  EXPECT_EQ(second.MetricsetSpan.subtype, "pg");
}

TEST(ApmRecordsReading, TransactionMetadataAndBatchMetadataAreBothKept) {
  PackagedTransaction batch;
  const auto result = json::decodeJson(batch, R"({"profile_key":"pk","headers":{"X-A":["1"],"X-B":"no list"},
      "data":{"type":"transaction","metadata":{"service":{"name":"batch-svc","environment":"prod"},
        "system":{"hostname":"h1","platform":"Linux"}},
      "data":[{"id":"t1","metadata":{"service":{"name":"own-svc","environment":"dev"}}},{"id":"t2"}]}})");
  EXPECT_FALSE(result.ok()); // "X-B" is not a list; everything else is read
  EXPECT_EQ(batch.profile_key, "pk");
  EXPECT_EQ(batch.headers.at("X-A"), std::vector<std::string>{"1"});
  // The name of a header with a bad value stays in the map with an empty list, so finding a key
  // there does not promise a first value.
  EXPECT_TRUE(batch.headers.at("X-B").empty());
  EXPECT_EQ(batch.data.metadata.service.name, "batch-svc");
  EXPECT_EQ(batch.data.metadata.system.hostname, "h1");
  ASSERT_EQ(batch.data.data.size(), 2u);
  EXPECT_EQ(batch.data.data[0].metadata.service.name, "own-svc");
  EXPECT_EQ(batch.data.data[0].metadata.service.environment, "dev");
  // The second record sent no metadata and does not inherit "batch-svc" from the batch; code that
  // wants such a fallback has to apply it itself.
  EXPECT_EQ(batch.data.data[1].metadata.service.name, "");

  // The other direction: metadata sent with a record does not fill in for metadata that the batch
  // lacks.
  PackagedTransaction withoutMetadata;
  ASSERT_TRUE(json::decodeJson(withoutMetadata, R"({"data":{"type":"transaction","data":[{"id":"t1",
      "metadata":{"service":{"name":"own-svc"}}}]}})")
                  .ok());
  EXPECT_EQ(withoutMetadata.data.metadata.service.name, "");
  EXPECT_EQ(withoutMetadata.data.metadata.system.hostname, "");
  EXPECT_TRUE(withoutMetadata.headers.empty());
}

TEST(ApmRecordsTimestamp, RecordTimeOrProcessingTime) {
  Transaction dated;
  // Microseconds since the Unix epoch: 1,700,000,000 seconds and 123,456 microseconds.
  dated.timestamp = 1'700'000'000'123'456;
  EXPECT_EQ(dated.GetTimestamp(), 1'700'000'000'123'456);
  Span span;
  span.timestamp = -5; // before the epoch, but set
  // Zero alone stands for "not set", so a negative time comes back unchanged; a test for values
  // above zero would replace it with the current time.
  EXPECT_EQ(span.GetTimestamp(), -5);

  // New records have timestamp 0 and so report the current time. That value cannot be known
  // beforehand, so the test reads the clock on both sides and expects each result in between. The
  // bounds are inclusive, as all the readings may fall within the same microsecond.
  const auto before = text::toUnixMicros(std::chrono::system_clock::now());
  const std::int64_t transactionTime = Transaction{}.GetTimestamp();
  const std::int64_t spanTime = Span{}.GetTimestamp();
  const std::int64_t metricsetTime = Metricset{}.GetTimestamp();
  const auto after = text::toUnixMicros(std::chrono::system_clock::now());
  for (const std::int64_t t : {transactionTime, spanTime, metricsetTime}) {
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
}

} // namespace
} // namespace vantrel::structs
