#include "transaction_rows.h"

#include <gtest/gtest.h>

#include "feed_envelope.h"
#include "json/encode.h"
#include "row_times.h"
#include "testing/record_decoding.h"
#include "testing/record_forms.h"

namespace vantrel::apmfeed {
namespace {

// Every case runs on both record forms.
template <typename Form>
class TransactionRowsTest : public ::testing::Test {
 protected:
  using Transaction = typename Form::Transaction;
  structs::MonitorFeed rowFor(std::string_view json) {
    structs::MonitorFeed row;
    addTransactionInfo(row, testing::recordFrom<Transaction>(json), names_);
    return row;
  }
  DataStore names_{1000, std::chrono::seconds(300)};
};
TYPED_TEST_SUITE(TransactionRowsTest, testing::RecordForms, testing::RecordFormName);

TYPED_TEST(TransactionRowsTest, TimesAndDurationOfTheWorkedExample) {
  struct Case {
    double duration;
    std::int64_t rowDuration;
    const char* end;
  };
  for (const Case c : {Case{250.9, 250, "2023-11-14T22:13:20Z"}, Case{900, 900, "2023-11-14T22:13:21Z"}}) {
    const structs::MonitorFeed row = this->rowFor(
        R"({"type":"request","timestamp":1700000000123456,"duration":)" + std::to_string(c.duration) + "}");
    EXPECT_EQ(row.start_date, "2023-11-14");
    EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
    EXPECT_EQ(row.end_time, c.end);
    EXPECT_EQ(row.duration, c.rowDuration);
  }
}

TYPED_TEST(TransactionRowsTest, TransactionWithoutTimestampIsDatedNow) {
  const auto before = std::chrono::system_clock::now();
  const structs::MonitorFeed row = this->rowFor(R"({"type":"request"})");
  EXPECT_GE(
      row.start_time,
      toInstant(std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count()));
  EXPECT_EQ(row.start_date.size(), 10u);
}

// The whole row, in key order, from a browser transaction with every source field set: the
// batch fields come from the batch metadata (not the transaction's own), "experience"/"cls" as a
// fraction reads as 0 and the rest of the transaction stays intact.
TYPED_TEST(TransactionRowsTest, WholeRowOfABrowserTransaction) {
  structs::Metadata metadata;
  ASSERT_TRUE(json::decodeJson(metadata, R"({"service":{"name":"shop","environment":"prod",
      "language":{"name":"javascript"}},"system":{"hostname":"h1","platform":"linux"}})")
                  .ok());
  structs::MonitorFeed row;
  fillBatchFields(row, metadata);
  row.device_id = "dev";
  addTransactionInfo(row,
                     testing::recordFrom<typename TestFixture::Transaction>(
                         R"({"timestamp":1700000000123456,"name":"/checkout","id":"abc123",
      "type":"page-load","duration":1234.56,"result":"HTTP 2xx","context":{"response":{"status_code":200},
      "user":{"id":"u7"},"page":{"referer":"https://ref.example/?a=1&b=2","url":"/checkout"}},
      "experience":{"cls":0.12,"tbt":45.9},"marks":{"agent":{"largestContentfulPaint":1500,
      "firstContentfulPaint":900,"timeToFirstByte":120}},"user_agent":{"browser_name":"Firefox",
      "os_name":"Linux","device_name":"Other"},"user_location":{"country":"DE","state":"BY",
      "latitude":48.1,"longitude":11.5},"metadata":{"service":{"name":"ignored"}}})"),
                     this->names_);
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
  EXPECT_EQ(this->names_.Get("abc123"), "/checkout");
}

} // namespace
} // namespace vantrel::apmfeed
