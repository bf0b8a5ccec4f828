/*
 * Builds monitor rows from JSON spans and compares their fields with expected values. The fixture
 * decodes each text into the record form under test and passes it to addSpanInfo with a store of
 * parent names, so both forms must meet the same expectations. Time for that store comes from a
 * clock the tests move by hand.
 */
#include "span_rows.h"

#include <gtest/gtest.h>

#include "testing/feed_test_doubles.h"
#include "testing/record_decoding.h"
#include "testing/record_forms.h"

namespace vantrel::apmfeed {
namespace {

// Every case runs on both record forms.
template <typename Form>
class SpanRowsTest : public ::testing::Test {
 protected:
  // With the manual clock, the 300 second lifetime passes only when a test advances it, so expiry
  // is checked without waiting.
  SpanRowsTest() {
    DataStore::Options options;
    options.now = clock_.function();
    names_ = std::make_unique<DataStore>(1000, std::chrono::seconds(300), options);
  }
  // Each call starts from a new row, so a field that addSpanInfo leaves alone shows its default
  // and nothing carries over from an earlier case.
  structs::MonitorFeed rowFor(std::string_view text) {
    structs::MonitorFeed row;
    addSpanInfo(row, testing::recordFrom<typename Form::Span>(text), *names_);
    return row;
  }
  // Declared before `names_` so that the store, which takes its time from this clock, is destroyed
  // first.
  testing::ManualClock clock_;
  std::unique_ptr<DataStore> names_;
};
TYPED_TEST_SUITE(SpanRowsTest, testing::RecordForms, testing::RecordFormName);

TYPED_TEST(SpanRowsTest, KindAndSubType) {
  struct Case {
    const char* span;
    const char* kind;
    const char* subType;
  };
  // A dot in the type decides: "db.mysql.query" ignores the subtype, and "app." has an empty
  // second part that stands as it is. The empty type has no dot, so its sub-type falls back to
  // "x".
  const Case cases[] = {
      {R"({"type":"db.mysql.query","subtype":"ignored"})", "db", "mysql"},
      {R"({"type":"db","subtype":"postgresql"})", "db", "postgresql"},
      {R"({"type":"external.http"})", "external", "http"},
      {R"({"type":"app."})", "app", ""},
      {R"({"type":"","subtype":"x"})", "", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    // The base class depends on the type parameter, so its members are found only through
    // `this->`.
    const structs::MonitorFeed row = this->rowFor(c.span);
    EXPECT_EQ(row.transaction_type, c.kind);
    EXPECT_EQ(row.transaction_sub_type, c.subType);
  }
}

// The fields only span rows have or leave out; the rules spans share with transactions are in
// field_rules_test.cpp.
TYPED_TEST(SpanRowsTest, ResourceAndTheTransactionOnlyFields) {
  struct Case {
    const char* name;
    const char* span;
    const char* resource;
    const char* address;
  };
  const Case cases[] = {
      {"external: resource from the destination",
       R"({"type":"external.http","SpanContext":{"http":{"method":"GET","status_code":404},
          "destination":{"address":"api","port":8443,"SpanService":{"resource":"api:8443"}}}})",
       "api:8443", "api"},
      {"db: resource from the destination",
       R"({"type":"db.postgresql.query","SpanContext":{"db":{"system":"postgresql","statement":"SELECT 1"},
          "destination":{"address":"db","port":5432,"SpanService":{"resource":"postgresql"}}}})",
       "postgresql", "db"},
      {"request: no resource",
       R"({"type":"request","SpanContext":{"request":{"url":{"hostname":"h"}},"response":{"status_code":200},
          "destination":{"SpanService":{"resource":"r"}}}})",
       "", "h"},
      {"context under \"context\" is not read",
       R"({"type":"external","context":{"http":{"method":"GET"},"destination":{"address":"x","port":1,
          "SpanService":{"resource":"x"}}}})",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const structs::MonitorFeed row = this->rowFor(c.span);
    EXPECT_EQ(row.resource, c.resource);
    EXPECT_EQ(row.address, c.address);
    // Both status fields stay at their defaults although two of the cases carry status codes, 404
    // and 200.
    EXPECT_EQ(row.transaction_status, 0);
    EXPECT_EQ(row.status_code_series, "");
  }
}

TYPED_TEST(SpanRowsTest, IdentityTimesAndParentNameWithinTheStoreLifetime) {
  this->names_->Set("tx-1", "GET /users");
  // The duration 1.7 is truncated to 1 ms, and 20.999 s plus 1 ms is exactly 21.000 s, so the end
  // falls in the next second.
  const char* span = R"({"id":"sp-1","parent_id":"tx-1","name":"SELECT users","type":"db",
      "timestamp":1700000000999000,"duration":1.7})";
  structs::MonitorFeed row = this->rowFor(span);
  EXPECT_EQ(row.event, "SPAN");
  EXPECT_EQ(row.transaction_id, "sp-1");
  EXPECT_EQ(row.transaction_name, "SELECT users");
  EXPECT_EQ(row.transaction_parent_id, "tx-1");
  EXPECT_EQ(row.transaction_parent_name, "GET /users");
  EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(row.end_time, "2023-11-14T22:13:21Z");
  EXPECT_EQ(row.duration, 1);

  this->clock_.advance(std::chrono::seconds(301)); // the parent's name has outlived the store's lifetime
  EXPECT_EQ(this->rowFor(span).transaction_parent_name, "");
  // A parent that was never stored reads the same as one whose name has expired.
  EXPECT_EQ(this->rowFor(R"({"parent_id":"unknown"})").transaction_parent_name, "");
}

} // namespace
} // namespace vantrel::apmfeed
