#include "raw_dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/encode.h"
#include "support/recording_log.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

// A stream envelope around an inner document given as JSON text.
constexpr std::string_view kTopicFirst = R"({"Topic":"t","Data":)";
std::string envelope(std::string_view inner) {
  std::string out(kTopicFirst);
  json::JsonWriter::appendEscaped(out, inner);
  out += '}';
  return out;
}

// An envelope whose Data member has `body` between its quotes, byte for byte.
std::string withBody(std::string_view body) {
  return std::string(kTopicFirst) + '"' + std::string(body) + "\"}";
}

// The same envelope with "Data" first, as senders write it (and as it is read without the
// parser's first stage over the whole message).
std::string dataFirst(std::string_view topicFirst) {
  std::string_view data = topicFirst.substr(kTopicFirst.size());
  data.remove_suffix(1);
  return R"({"Data":)" + std::string(data) + R"(,"Topic":"t"})";
}

enum class Outcome { kError, kNothing, kTransaction, kSpan, kMetrics };

// The error is checked first, because a failed result holds no variant to look into. What is left
// at the end is the empty alternative, a message dropped without an error.
Outcome outcomeOf(const Result<RawBatch>& batch) {
  if (!batch) return Outcome::kError;
  if (std::holds_alternative<TR>(*batch)) return Outcome::kTransaction;
  if (std::holds_alternative<SP>(*batch)) return Outcome::kSpan;
  if (std::holds_alternative<MT>(*batch)) return Outcome::kMetrics;
  return Outcome::kNothing;
}

struct DecodeCase {
  const char* name;
  std::string message;
  Outcome outcome;
  const char* logPrefix; // for errors: how the logged line starts
};

TEST(RawDispatchTest, SortsByTypeAndReportsUnreadableMessages) {
  const DecodeCase cases[] = {
      {"type in capitals", envelope(R"({"data":{"type":"TRANSACTION","data":[]}})"), Outcome::kTransaction,
       ""},
      {"span", envelope(R"({"data":{"type":"span","data":[{}]}})"), Outcome::kSpan, ""},
      {"metric sets", envelope(R"({"data":{"type":"MetricSet"}})"), Outcome::kMetrics, ""},
      {"another type", envelope(R"({"data":{"type":"error","data":[]}})"), Outcome::kNothing, ""},
      {"no type", envelope(R"({"data":{"data":[]}})"), Outcome::kNothing, ""},
      {"type not text", envelope(R"({"data":{"type":7}})"), Outcome::kNothing, ""},
      {"payload not an object", envelope(R"({"data":[1]})"), Outcome::kNothing, ""},
      {"no payload", envelope(R"({"headers":null})"), Outcome::kNothing, ""},
      {"payload under another letter case", envelope(R"({"Data":{"type":"span"}})"), Outcome::kNothing, ""},
      {"not JSON", "not json", Outcome::kError, "Error while unmarshaling -  invalid JSON"},
      {"outer document not an object", "[1,2]", Outcome::kError,
       "Error while unmarshaling -  json: cannot unmarshal array into value of type object"},
      {"Data is an object", R"({"Data":{"data":{"type":"span"}}})", Outcome::kError,
       "Error while casting to string"},
      {"Data missing", R"({"data":"x"})", Outcome::kError, "Error while casting to string"},
      {"null outer document", "null", Outcome::kError, "Error while casting to string"},
      {"inner document not JSON", envelope("{\"data\":"), Outcome::kError,
       "Error while unmarshaling -  invalid JSON"},
      {"inner document a text", envelope(R"("x")"), Outcome::kError,
       "Error while unmarshaling -  json: cannot unmarshal string into value of type object"},
      // Data's body as it stands in the message (the writer would mend bad UTF-8).
      {"Data not UTF-8", withBody(R"({\"data\":{\"type\":\"span\",\"data\":[{\"name\":\")" "\xc3" R"(\"}]}})"),
       Outcome::kError, "Error while unmarshaling -  "},
      {"Data not UTF-8 beside an escape", withBody(R"({\"data\":{\"type\":\"span\"},\"x\":\")" "\xc3" R"(\n\"})"),
       Outcome::kError, "Error while unmarshaling -  "},
      {"an unescaped control in Data", withBody(R"({\"data\":{\"type\":\"span\",)" "\t" R"(\"data\":[{}]}})"),
       Outcome::kError, "Error while unmarshaling -  "},
  };
  RawMessageDecoder decoder;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> forms{c.message};
    if (c.message.starts_with(kTopicFirst)) forms.push_back(dataFirst(c.message));
    std::optional<std::string> firstError;
    for (const std::string& form : forms) {
      // Alone, and with the parser's padding behind it as messages come from the bus.
      std::string padded = form;
      padded.reserve(padded.size() + simdjson::SIMDJSON_PADDING);
      for (const std::size_t readable : {std::size_t{0}, padded.capacity()}) {
        const Result<RawBatch> batch = decoder.decode(padded, readable);
        EXPECT_EQ(outcomeOf(batch), c.outcome) << form << " " << readable;
        if (!batch) {
          EXPECT_EQ(batch.error().message().rfind(c.logPrefix, 0), 0u) << batch.error().message();
          // Every form and every reading reports the same error.
          if (!firstError) firstError = batch.error().message();
          EXPECT_EQ(batch.error().message(), *firstError) << form << " " << readable;
        }
      }
    }
  }
}

TEST(RawDispatchTest, MalformedRecordKeepsItsPlaceAndTheOthersTheirFields) {
  RawMessageDecoder decoder;
  const Result<RawBatch> batch = decoder.decode(envelope(
      R"({"profile_key":"pk","headers":{"h":["1"]},"data":{"type":"transaction","metadata":{"service":{"name":"s"}},
          "data":[{"id":"a","duration":"slow","name":"A"},7,{"id":"c","experience":{"cls":0.12},"name":"C"}]}})"));
  ASSERT_TRUE(batch.ok());
  const auto& packaged = std::get<TR>(*batch).Data;
  EXPECT_EQ(packaged.profile_key, "pk");
  EXPECT_EQ(packaged.data.metadata.service.name, "s");
  // The text given as the first record's duration leaves 0 there, while its name is still read.
  // The number 7 becomes an empty record, so the third one stays at index 2.
  ASSERT_EQ(packaged.data.data.size(), 3u);
  EXPECT_EQ(packaged.data.data[0].name, "A");
  EXPECT_EQ(packaged.data.data[0].duration, 0);
  EXPECT_EQ(packaged.data.data[1].id, "");
  EXPECT_EQ(packaged.data.data[2].name, "C");
}

// Repeated members are read as the record decoders read them, the last one counting: the kind
// and the records come from the same member.
TEST(RawDispatchTest, RepeatedMembersGiveTheKindAndTheRecordsOfTheLastOne) {
  RawMessageDecoder decoder;
  const Result<RawBatch> spans = decoder.decode(envelope(
      R"({"data":{"type":"transaction","data":[{"id":"t1","name":"T"}]},
          "data":{"type":"span","data":[{"id":"s1","name":"S"},{"id":"s2","name":"S2"}]}})"));
  ASSERT_TRUE(spans.ok());
  ASSERT_TRUE(std::holds_alternative<SP>(*spans));
  const auto& records = std::get<SP>(*spans).Data.data.data;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "s1");
  EXPECT_EQ(records[1].id, "s2");

  // Inside one payload too: the last "type" names the kind.
  const Result<RawBatch> transactions =
      decoder.decode(envelope(R"({"data":{"type":"span","data":[{"id":"t1"}],"type":"transaction"}})"));
  ASSERT_TRUE(transactions.ok());
  ASSERT_TRUE(std::holds_alternative<TR>(*transactions));
  EXPECT_EQ(std::get<TR>(*transactions).Data.data.data.at(0).id, "t1");

  // And the outer "Data".
  const Result<RawBatch> outer = decoder.decode(R"({"Data":7,"Data":"{\"data\":{\"type\":\"span\"}}"})");
  ASSERT_TRUE(outer.ok());
  EXPECT_TRUE(std::holds_alternative<SP>(*outer));
}

TEST(RawDispatchTest, ProcessDataRoutesBatchesAndLogsBadMessages) {
  GenericQueue input(kQueueCapacity);
  MetricsQueue metrics(kQueueCapacity);
  TransactionQueue transactions(kQueueCapacity);
  SpanQueue spans(kQueueCapacity);
  vantrel::testing::RecordingLog log;
  for (std::string message : {envelope(R"({"data":{"type":"span","data":[]}})"), std::string("{"),
                              envelope(R"({"data":{"type":"other"}})"),
                              envelope(R"({"data":{"type":"transaction","data":[{"id":"t"}]}})"),
                              std::string(R"({"Data":1})"), envelope(R"({"data":{"type":"metricset"}})")}) {
    ASSERT_TRUE(input.push(GenericData{std::move(message)}));
  }
  // Closed before the call, so that processData handles the six messages and returns instead of
  // waiting for more.
  input.close();
  processData(input, metrics, transactions, spans, log);
  EXPECT_EQ(spans.size(), 1u);
  EXPECT_EQ(metrics.size(), 1u);
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions.tryPop()->Data.data.data.at(0).id, "t");
  const std::vector<std::string> lines = log.lines();
  // One start line, six receipts and two errors. The bad messages are the second and the fifth, so
  // their errors stand at index 3 and 7, each right after its receipt.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "INFO Started data format processor");
  EXPECT_EQ(log.count("INFO Received data - processing into feed format "), 6u);
  EXPECT_EQ(lines[3].rfind("ERROR Error while unmarshaling -  invalid JSON", 0), 0u);
  EXPECT_EQ(lines[7], "ERROR Error while casting to string");
}

} // namespace
} // namespace vantrel::apmfeed
