#include "field_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "span_rows.h"
#include "testing/record_decoding.h"
#include "transaction_rows.h"

namespace vantrel::apmfeed {
namespace {

using testing::recordFrom;
using testing::refillRecord;

// One case of the shared rules: the context is read once as a transaction's "context" and once as
// a span's "SpanContext", each in both record forms and decoded both into a new record and into a
// reused one.
struct RuleCase {
  const char* name;
  // Pasted between quotes by recordText without escaping, so it must not contain a quote or a
  // backslash.
  const char* type;
  const char* context;
  // nullptr leaves the member out, which is not the same as attributes without a database key: for
  // a "db" record without a system the first gives an empty method, the second falls back to the
  // context's type, "sql".
  const char* otel; // the record's "otel" member, or none
  const char* method;
  const char* endpoint;
  const char* address;
  std::int64_t port;
  std::int64_t responseStatus;
  const char* requestHeader;
  const char* responseHeader;
  const char* remoteAddress;
};

// Several contexts also carry values that their kind must ignore, so that reading the wrong source
// shows up. The first case has an http method POST and status 500 beside the request's GET and
// 201, and the external case has a request method GET beside the http POST.
const RuleCase kRuleCases[] = {
    {"request: request context, headers as sorted JSON", "request",
     R"({"request":{"method":"GET","url":{"hostname":"shop","port":"8080"},"headers":{"b":["2"],"a":"<1>"},
        "socket":{"remote_address":"10.0.0.9"}},"response":{"status_code":201,"headers":{"x":1.5}},
        "http":{"method":"POST","status_code":500}})",
     nullptr, "GET", "GET", "shop", 8080, 201, R"({"a":"\u003c1\u003e","b":["2"]})", R"({"x":1.5})",
     "10.0.0.9"},
    {"request: response status and headers without request headers", "request",
     R"({"request":{"method":"GET","url":{"hostname":"h","port":"8080"},"socket":{"remote_address":"10.1.1.1"}},
        "response":{"status_code":200,"headers":{"h":["v"]}}})",
     nullptr, "GET", "GET", "h", 8080, 200, "null", R"({"h":["v"]})", "10.1.1.1"},
    {"request without headers writes null", "request", R"({"request":{"url":{"port":""}}})", nullptr, "", "",
     "", 0, 0, "null", "null", ""},
    {"request headers present but empty are an object", "request",
     R"({"request":{"headers":{}},"response":{"headers":{}}})", nullptr, "", "", "", 0, 0, "{}", "{}", ""},
    {"null headers are written as null", "request",
     R"({"request":{"headers":null},"response":{"headers":null}})", nullptr, "", "", "", 0, 0, "null", "null",
     ""},
    {"empty request headers beside absent response headers", "request",
     R"({"request":{"headers":{}},"response":{"status_code":204}})", nullptr, "", "", "", 0, 204, "{}",
     "null", ""},
    {"absent request headers beside empty response headers", "request", R"({"response":{"headers":{}}})",
     nullptr, "", "", "", 0, 0, "null", "{}", ""},
    {"headers of the wrong type count as absent", "request",
     R"({"request":{"headers":"x"},"response":{"headers":[1]}})", nullptr, "", "", "", 0, 0, "null", "null",
     ""},
    {"request port that is not a number", "request", R"({"request":{"url":{"port":"80a"}}})", nullptr, "", "",
     "", 0, 0, "null", "null", ""},
    {"request with a dotted suffix keeps the kind rules but no headers or remote address", "request.sub",
     R"({"request":{"method":"PUT","url":{"port":"+81"},"socket":{"remote_address":"10.0.0.9"}}})", nullptr,
     "PUT", "PUT", "", 81, 0, "", "", ""},
    {"external: http and destination", "external.http",
     R"({"http":{"method":"POST","status_code":503},"destination":{"address":"api.example","port":443},
        "request":{"method":"GET"}})",
     nullptr, "POST", "POST", "api.example", 443, 503, "", "", ""},
    {"db rule A/B: the context's system in both fields", "db",
     R"({"db":{"system":"mysql","statement":"SELECT 1","type":"sql"},"destination":{"address":"db1","port":3306}})",
     R"({"attributes":{"db.system":"pg"}})", "mysql", "mysql", "db1", 3306, 0, "", "", ""},
    {"db rule A/B: otel attributes when the context has no system", "db",
     R"({"db":{"statement":"SELECT 2","type":"sql"}})",
     R"({"attributes":{"db.system":"postgresql","db.statement":"SELECT 3"}})", "postgresql", "SELECT 3", "",
     0, 0, "", "", ""},
    {"db rule A/B: attributes that are not text fall back to the context", "db",
     R"({"db":{"statement":"SELECT 2","type":"sql"}})", R"({"attributes":{"db.system":5,"other":"x"}})",
     "sql", "SELECT 2", "", 0, 0, "", "", ""},
    {"db without system and without attributes", "db", R"({"db":{"statement":"S","type":"sql"}})", nullptr,
     "", "", "", 0, 0, "", "", ""},
    {"unknown: rule C from attributes", "unknown", "{}", R"({"attributes":{"db.system":"redis"}})", "", "",
     "redis", 0, 0, "", "", ""},
    {"unknown: rule C falls back to the context type", "unknown", R"({"db":{"type":"cache"}})",
     R"({"attributes":{"k":"v"}})", "", "", "cache", 0, 0, "", "", ""},
    {"unknown without attributes", "unknown", R"({"db":{"type":"cache"}})", nullptr, "", "", "", 0, 0, "", "",
     ""},
    {"page kinds take the page URL as endpoint", "route-change",
     R"({"page":{"url":"/cart"},"request":{"method":"GET"}})", nullptr, "", "/cart", "", 0, 0, "", "", ""},
    {"page-exit is a page kind", "page-exit", R"({"page":{"url":"/bye"}})", nullptr, "", "/bye", "", 0, 0, "",
     "", ""},
    {"kinds compare exactly", "Request", R"({"request":{"method":"GET"}})", nullptr, "", "", "", 0, 0, "", "",
     ""},
};

// What the reused records held before: a request with every field the rules read set.
constexpr const char* kEarlierContext =
    R"({"request":{"method":"OLD","url":{"hostname":"old","port":"1"},"headers":{"old":"1"},
        "socket":{"remote_address":"1.1.1.1"}},"response":{"status_code":599,"headers":{"old":"2"}},
        "http":{"method":"OLD","status_code":598},"page":{"url":"/old"},"destination":{"address":"old","port":2},
        "db":{"system":"old","statement":"old","type":"old"}})";
// Attributes left over from this text would change results: "db without system and without
// attributes" expects an empty method, but would get "old" if the refill kept them.
constexpr const char* kEarlierOtel = R"({"attributes":{"db.system":"old","db.statement":"old"}})";

// Builds the record by joining texts: type "db", key "context" and context {} give
// {"type":"db","context":{}}. The context and otel arguments go in raw, so they must be valid JSON
// themselves.
std::string recordText(std::string_view type, std::string_view contextKey, std::string_view context,
                       const char* otel) {
  std::string text = R"({"type":")" + std::string(type) + R"(",")" + std::string(contextKey) + R"(":)" +
                     std::string(context);
  // The comma belongs to the optional member; without otel the text must end right after the
  // context to stay valid JSON.
  if (otel != nullptr) text += R"(,"otel":)" + std::string(otel);
  return text + "}";
}

// The first decoding uses the type "request", the one type for which headers and remote address
// are filled, so these too have earlier values to lose. The key must be the one that Record reads,
// "context" for a transaction and "SpanContext" for a span; under another key the earlier values
// would not reach the context.
template <typename Record>
Record refilledRecord(std::string_view contextKey, const std::string& text) {
  Record record = recordFrom<Record>(recordText("request", contextKey, kEarlierContext, kEarlierOtel));
  refillRecord(record, text);
  return record;
}

class FieldRulesTest : public ::testing::Test {
 protected:
  // A transaction's or a span's row, from either record form.
  template <typename Record>
  structs::MonitorFeed rowOf(const Record& record) {
    structs::MonitorFeed row;
    if constexpr (requires { record.SpanContext; }) {
      addSpanInfo(row, record, names_);
    } else {
      addTransactionInfo(row, record, names_);
    }
    return row;
  }
  DataStore names_{1000, std::chrono::seconds(300)};
};

TEST_F(FieldRulesTest, TransactionAndSpanRowsFollowTheSameRulesByKind) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    const std::string transaction = recordText(c.type, "context", c.context, c.otel);
    const std::string span = recordText(c.type, "SpanContext", c.context, c.otel);
    const std::pair<const char*, structs::MonitorFeed> rows[] = {
        {"transaction", rowOf(recordFrom<structs::Transaction>(transaction))},
        {"reused transaction", rowOf(refilledRecord<structs::Transaction>("context", transaction))},
        {"span", rowOf(recordFrom<structs::Span>(span))},
        {"reused span", rowOf(refilledRecord<structs::Span>("SpanContext", span))},
        {"feed transaction", rowOf(recordFrom<feedrecords::Transaction>(transaction))},
        {"reused feed transaction", rowOf(refilledRecord<feedrecords::Transaction>("context", transaction))},
        {"feed span", rowOf(recordFrom<feedrecords::Span>(span))},
        {"reused feed span", rowOf(refilledRecord<feedrecords::Span>("SpanContext", span))},
    };
    for (const auto& [record, row] : rows) {
      SCOPED_TRACE(record);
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
}

} // namespace
} // namespace vantrel::apmfeed
