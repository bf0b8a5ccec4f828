#include "span_rows.h"

#include <gtest/gtest.h>

#include "json/decode.h"
#include "testing/feed_test_doubles.h"

namespace vantrel::apmfeed {
namespace {

structs::Span spanFrom(std::string_view text) {
  json::JsonParser parser;
  auto root = parser.parse(text);
  EXPECT_TRUE(root.ok()) << text;
  structs::Span span;
  if (root) (void)json::decodeElement(span, *root);
  return span;
}

class SpanRowsTest : public ::testing::Test {
 protected:
  SpanRowsTest() {
    DataStore::Options options;
    options.now = clock_.function();
    names_ = std::make_unique<DataStore>(1000, std::chrono::seconds(300), options);
  }
  structs::MonitorFeed rowFor(std::string_view text) {
    structs::MonitorFeed row;
    addSpanInfo(row, spanFrom(text), *names_);
    return row;
  }
  testing::ManualClock clock_;
  std::unique_ptr<DataStore> names_;
};

TEST_F(SpanRowsTest, KindAndSubType) {
  struct Case {
    const char* span;
    const char* kind;
    const char* subType;
  };
  const Case cases[] = {
      {R"({"type":"db.mysql.query","subtype":"ignored"})", "db", "mysql"},
      {R"({"type":"db","subtype":"postgresql"})", "db", "postgresql"},
      {R"({"type":"external.http"})", "external", "http"},
      {R"({"type":"app."})", "app", ""},
      {R"({"type":"","subtype":"x"})", "", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    const structs::MonitorFeed row = rowFor(c.span);
    EXPECT_EQ(row.transaction_type, c.kind);
    EXPECT_EQ(row.transaction_sub_type, c.subType);
  }
}

struct KindCase {
  const char* name;
  const char* span;
  const char* method;
  const char* endpoint;
  const char* address;
  std::int64_t port;
  const char* resource;
  std::int64_t responseStatus;
  const char* requestHeader;
  const char* responseHeader;
  const char* remoteAddress;
};

const KindCase kKindCases[] = {
    {"external: destination resource and port",
     R"({"type":"external.http","SpanContext":{"http":{"method":"GET","status_code":404},
        "destination":{"address":"api","port":8443,"SpanService":{"resource":"api:8443"}}}})",
     "GET", "GET", "api", 8443, "api:8443", 404, "", "", ""},
    {"db: rules A and B from the span context, resource from the destination",
     R"({"type":"db.postgresql.query","SpanContext":{"db":{"system":"postgresql","statement":"SELECT 1"},
        "destination":{"address":"db","port":5432,"SpanService":{"resource":"postgresql"}}}})",
     "postgresql", "postgresql", "db", 5432, "postgresql", 0, "", "", ""},
    {"db: the span's own otel attributes",
     R"({"type":"db","SpanContext":{"db":{"statement":"S","type":"sql"}},
        "otel":{"attributes":{"db.system":"redis","db.statement":"GET k"}}})",
     "redis", "GET k", "", 0, "", 0, "", "", ""},
    {"unknown: rule C",
     R"({"type":"unknown","SpanContext":{"db":{"type":"cache"}},"otel":{"attributes":{"a":1}}})", "", "",
     "cache", 0, "", 0, "", "", ""},
    {"request: request context, response status, headers",
     R"({"type":"request","SpanContext":{"request":{"method":"GET","url":{"hostname":"h","port":"8080"},
        "socket":{"remote_address":"10.1.1.1"}},"response":{"status_code":200,"headers":{"h":["v"]}}}})",
     "GET", "GET", "h", 8080, "", 200, "null", R"({"h":["v"]})", "10.1.1.1"},
    {"page kinds: page URL", R"({"type":"page-exit","SpanContext":{"page":{"url":"/bye"}}})", "", "/bye", "",
     0, "", 0, "", "", ""},
    {"context under \"context\" is not read",
     R"({"type":"external","context":{"http":{"method":"GET"},"destination":{"address":"x","port":1}}})", "",
     "", "", 0, "", 0, "", "", ""},
};

TEST_F(SpanRowsTest, FieldRulesByKind) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.name);
    const structs::MonitorFeed row = rowFor(c.span);
    EXPECT_EQ(row.method, c.method);
    EXPECT_EQ(row.request_endpoint, c.endpoint);
    EXPECT_EQ(row.address, c.address);
    EXPECT_EQ(row.port, c.port);
    EXPECT_EQ(row.resource, c.resource);
    EXPECT_EQ(row.response_status_code, c.responseStatus);
    EXPECT_EQ(row.request_header, c.requestHeader);
    EXPECT_EQ(row.response_header, c.responseHeader);
    EXPECT_EQ(row.remote_address, c.remoteAddress);
    EXPECT_EQ(row.transaction_status, 0);
    EXPECT_EQ(row.status_code_series, "");
  }
}

TEST_F(SpanRowsTest, IdentityTimesAndParentNameWithinTheStoreLifetime) {
  names_->Set("tx-1", "GET /users");
  const char* span = R"({"id":"sp-1","parent_id":"tx-1","name":"SELECT users","type":"db",
      "timestamp":1700000000999000,"duration":1.7})";
  structs::MonitorFeed row = rowFor(span);
  EXPECT_EQ(row.event, "SPAN");
  EXPECT_EQ(row.transaction_id, "sp-1");
  EXPECT_EQ(row.transaction_name, "SELECT users");
  EXPECT_EQ(row.transaction_parent_id, "tx-1");
  EXPECT_EQ(row.transaction_parent_name, "GET /users");
  EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(row.end_time, "2023-11-14T22:13:21Z");
  EXPECT_EQ(row.duration, 1);

  clock_.advance(std::chrono::seconds(301)); // the parent's name has outlived the store's lifetime
  EXPECT_EQ(rowFor(span).transaction_parent_name, "");
  EXPECT_EQ(rowFor(R"({"parent_id":"unknown"})").transaction_parent_name, "");
}

} // namespace
} // namespace vantrel::apmfeed
