#include "transaction_rows.h"

#include <gtest/gtest.h>

#include "feed_envelope.h"
#include "json/decode.h"
#include "json/encode.h"
#include "row_times.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

// Decoded as the dispatcher decodes: a field of the wrong type stays empty, the rest is read.
structs::Transaction transactionFrom(std::string_view text) {
  json::JsonParser parser;
  auto root = parser.parse(text);
  EXPECT_TRUE(root.ok()) << text;
  structs::Transaction transaction;
  if (root) (void)json::decodeElement(transaction, *root);
  return transaction;
}

class TransactionRowsTest : public ::testing::Test {
 protected:
  structs::MonitorFeed rowFor(std::string_view json) {
    structs::MonitorFeed row;
    addTransactionInfo(row, transactionFrom(json), names_);
    return row;
  }
  DataStore names_{1000, std::chrono::seconds(300)};
};

struct KindCase {
  const char* name;
  const char* transaction;
  const char* method;
  const char* endpoint;
  const char* address;
  std::int64_t port;
  std::int64_t responseStatus;
  const char* requestHeader;
  const char* responseHeader;
  const char* remoteAddress;
};

const KindCase kKindCases[] = {
    {"request: request context, headers as sorted JSON",
     R"({"type":"request","context":{"request":{"method":"GET","url":{"hostname":"shop","port":"8080"},
        "headers":{"b":["2"],"a":"<1>"},"socket":{"remote_address":"10.0.0.9"}},
        "response":{"status_code":201,"headers":{"x":1.5}},"http":{"method":"POST","status_code":500}}})",
     "GET", "GET", "shop", 8080, 201, R"({"a":"\u003c1\u003e","b":["2"]})", R"({"x":1.5})", "10.0.0.9"},
    {"request without headers writes null", R"({"type":"request","context":{"request":{"url":{"port":""}}}})",
     "", "", "", 0, 0, "null", "null", ""},
    {"request port that is not a number",
     R"({"type":"request","context":{"request":{"url":{"port":"80a"}}}})", "", "", "", 0, 0, "null", "null",
     ""},
    {"request with a dotted suffix keeps the kind rules but no headers or remote address",
     R"({"type":"request.sub","context":{"request":{"method":"PUT","url":{"port":"+81"},
        "socket":{"remote_address":"10.0.0.9"}}}})",
     "PUT", "PUT", "", 81, 0, "", "", ""},
    {"external: http and destination",
     R"({"type":"external.http","context":{"http":{"method":"POST","status_code":503},
        "destination":{"address":"api.example","port":443},"request":{"method":"GET"}}})",
     "POST", "POST", "api.example", 443, 503, "", "", ""},
    {"db rule A/B: the context's system in both fields",
     R"({"type":"db","context":{"db":{"system":"mysql","statement":"SELECT 1","type":"sql"},
        "destination":{"address":"db1","port":3306}},"otel":{"attributes":{"db.system":"pg"}}})",
     "mysql", "mysql", "db1", 3306, 0, "", "", ""},
    {"db rule A/B: otel attributes when the context has no system",
     R"({"type":"db","context":{"db":{"statement":"SELECT 2","type":"sql"}},
        "otel":{"attributes":{"db.system":"postgresql","db.statement":"SELECT 3"}}})",
     "postgresql", "SELECT 3", "", 0, 0, "", "", ""},
    {"db rule A/B: attributes that are not text fall back to the context",
     R"({"type":"db","context":{"db":{"statement":"SELECT 2","type":"sql"}},
        "otel":{"attributes":{"db.system":5,"other":"x"}}})",
     "sql", "SELECT 2", "", 0, 0, "", "", ""},
    {"db without system and without attributes",
     R"({"type":"db","context":{"db":{"statement":"S","type":"sql"}}})", "", "", "", 0, 0, "", "", ""},
    {"unknown: rule C from attributes", R"({"type":"unknown","otel":{"attributes":{"db.system":"redis"}}})",
     "", "", "redis", 0, 0, "", "", ""},
    {"unknown: rule C falls back to the context type",
     R"({"type":"unknown","context":{"db":{"type":"cache"}},"otel":{"attributes":{"k":"v"}}})", "", "",
     "cache", 0, 0, "", "", ""},
    {"unknown without attributes", R"({"type":"unknown","context":{"db":{"type":"cache"}}})", "", "", "", 0,
     0, "", "", ""},
    {"page kinds take the page URL as endpoint",
     R"({"type":"route-change","context":{"page":{"url":"/cart"},"request":{"method":"GET"}}})", "", "/cart",
     "", 0, 0, "", "", ""},
    {"kinds compare exactly", R"({"type":"Request","context":{"request":{"method":"GET"}}})", "", "", "", 0,
     0, "", "", ""},
};

TEST_F(TransactionRowsTest, FieldRulesByKind) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.name);
    const structs::MonitorFeed row = rowFor(c.transaction);
    EXPECT_EQ(row.method, c.method);
    EXPECT_EQ(row.request_endpoint, c.endpoint);
    EXPECT_EQ(row.address, c.address);
    EXPECT_EQ(row.port, c.port);
    EXPECT_EQ(row.response_status_code, c.responseStatus);
    EXPECT_EQ(row.request_header, c.requestHeader);
    EXPECT_EQ(row.response_header, c.responseHeader);
    EXPECT_EQ(row.remote_address, c.remoteAddress);
  }
}

TEST_F(TransactionRowsTest, TimesAndDurationOfTheWorkedExample) {
  struct Case {
    double duration;
    std::int64_t rowDuration;
    const char* end;
  };
  for (const Case c : {Case{250.9, 250, "2023-11-14T22:13:20Z"}, Case{900, 900, "2023-11-14T22:13:21Z"}}) {
    const structs::MonitorFeed row = rowFor(R"({"type":"request","timestamp":1700000000123456,"duration":)" +
                                            std::to_string(c.duration) + "}");
    EXPECT_EQ(row.start_date, "2023-11-14");
    EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
    EXPECT_EQ(row.end_time, c.end);
    EXPECT_EQ(row.duration, c.rowDuration);
  }
}

TEST_F(TransactionRowsTest, TransactionWithoutTimestampIsDatedNow) {
  const auto before = std::chrono::system_clock::now();
  const structs::MonitorFeed row = rowFor(R"({"type":"request"})");
  EXPECT_GE(
      row.start_time,
      toInstant(std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count()));
  EXPECT_EQ(row.start_date.size(), 10u);
}

// The whole row, in key order, from a browser transaction with every source field set: the
// batch fields come from the batch metadata (not the transaction's own), "experience"/"cls" as a
// fraction reads as 0 and the rest of the transaction stays intact.
TEST_F(TransactionRowsTest, WholeRowOfABrowserTransaction) {
  structs::Metadata metadata;
  ASSERT_TRUE(json::decodeJson(metadata, R"({"service":{"name":"shop","environment":"prod",
      "language":{"name":"javascript"}},"system":{"hostname":"h1","platform":"linux"}})")
                  .ok());
  structs::MonitorFeed row;
  fillBatchFields(row, metadata);
  row.device_id = "dev";
  addTransactionInfo(row, transactionFrom(R"({"timestamp":1700000000123456,"name":"/checkout","id":"abc123",
      "type":"page-load","duration":1234.56,"result":"HTTP 2xx","context":{"response":{"status_code":200},
      "user":{"id":"u7"},"page":{"referer":"https://ref.example/?a=1&b=2","url":"/checkout"}},
      "experience":{"cls":0.12,"tbt":45.9},"marks":{"agent":{"largestContentfulPaint":1500,
      "firstContentfulPaint":900,"timeToFirstByte":120}},"user_agent":{"browser_name":"Firefox",
      "os_name":"Linux","device_name":"Other"},"user_location":{"country":"DE","state":"BY",
      "latitude":48.1,"longitude":11.5},"metadata":{"service":{"name":"ignored"}}})"),
                     names_);
  EXPECT_EQ(
      json::encodeJson(row),
      R"({"device_id":"dev","use_case_id":"OAPM","environment":"prod","hostname":"h1","platform":"linux",)"
      R"("service_name":"shop","service_type":"javascript","start_date":"2023-11-14",)"
      R"("start_time":"2023-11-14T22:13:20Z","end_time":"2023-11-14T22:13:21Z",)"
      R"("transaction_name":"/checkout","transaction_parent_name":"","transaction_id":"abc123",)"
      R"("transaction_parent_id":"","duration":1234,"event":"TRANSACTION","transaction_type":"page-load",)"
      R"("transaction_sub_type":"","transaction_status":200,"status_code_series":"HTTP 2xx","method":"",)"
      R"("request_endpoint":"/checkout","request_header":"","address":"","port":0,"resource":"",)"
      R"("remote_address":"","response_header":"","response_status_code":0,"user_id":"u7",)"
      R"("page_referrer":"https://ref.example/?a=1\u0026b=2","experience_tbt":45,"experience_cls":0,)"
      R"("largest_contentful_paint":1500,"first_contentful_paint":900,"time_to_first_byte":120,)"
      R"("browser":"Firefox","os":"Linux","device":"Other","location":"DE","state":"BY",)"
      R"("latitude":48.1,"longitude":11.5})");
  EXPECT_EQ(names_.Get("abc123"), "/checkout");
}

} // namespace
} // namespace vantrel::apmfeed
