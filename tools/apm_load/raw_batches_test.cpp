// The load generator's failed requests as the alert module reads them: every error record decodes
// under the module's strict rules and names a transaction that answered 500, and withheld
// transactions leave well-formed batches behind and arrive whole in their own.
#include "apm_load/raw_batches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "failed/failure_summary.h"
#include "structs/error_detail.h"

namespace vantrel::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// The records of a stream envelope's inner document.
nlohmann::json recordsOf(const std::string& envelope) {
  // The envelope holds the inner document as JSON text rather than as a nested object, so it takes
  // a second parse. A missing key makes at() throw, which fails the test.
  const auto inner = nlohmann::json::parse(nlohmann::json::parse(envelope).at("Data").get<std::string>());
  return inner.at("data").at("data");
}

TEST(FailedRequestsTest, ErrorRecordsDecodeStrictlyAndNameTheirFailedTransaction) {
  RawBatchGenerator generator(7, 50);
  generator.setFailures(20, false);
  std::set<std::string> failedIds;
  for (int i = 0; i < 10; ++i) {
    for (const auto& record : recordsOf(generator.envelope(BatchKind::kTransaction))) {
      // Failures are not withheld here, so each one must still show up in its batch; the set
      // gathers their ids for comparison with takeFailures().
      if (record["context"]["response"]["status_code"] == 500) failedIds.insert(record["id"]);
    }
  }
  const auto failures = generator.takeFailures();
  ASSERT_THAT(failures, SizeIs(failedIds.size()));
  // At 20 percent of 10 x 50 transactions the mean is 100. The wide bounds leave room for the
  // random draw if the seed or the order of draws changes.
  EXPECT_GT(failures.size(), 50u); // about a fifth of 500
  EXPECT_LT(failures.size(), 150u);
  for (const auto& failure : failures) {
    auto error = apmalert::decodeErrorDetail(failure.errorRecord);
    // Must be an ASSERT, since the lines below dereference the decoded value.
    ASSERT_TRUE(error) << error.error().message() << "\n" << failure.errorRecord;
    EXPECT_EQ(error->parent_id, failure.id);
    EXPECT_TRUE(failedIds.contains(failure.id));
    EXPECT_EQ(error->context.response.status_code, 500);
    const std::string trace = apmalert::BuildUnifiedTrace(*error);
    EXPECT_THAT(trace, HasSubstr("\n    at com.example.shop.OrderService.commit (OrderService.java:118)\n"));
    // This frame has no line number, so the trace must show the file name alone, unlike the frame
    // above.
    EXPECT_THAT(trace, HasSubstr("\n    at org.example.web.Dispatcher.dispatch (Dispatcher.java)\n"));
    EXPECT_THAT(trace, HasSubstr("\nCaused by: java.sql.SQLTransientConnectionException: Connection is not "
                                 "available, request timed out after 30000ms.\nCaused by: "
                                 "java.net.SocketTimeoutException: Read timed out\n"));
  }
  // The first call took the list, and nothing was generated since.
  EXPECT_THAT(generator.takeFailures(), SizeIs(0));
}

TEST(FailedRequestsTest, WithheldTransactionsLeaveValidBatchesAndComeWholeLater) {
  // At 0 nothing is withheld; at 100 each batch loses all its records and must still parse, with
  // an empty array.
  for (const double percent : {0.0, 30.0, 100.0}) {
    RawBatchGenerator generator(3, 40);
    generator.setFailures(percent, true);
    std::size_t sent = 0;
    for (int i = 0; i < 5; ++i) {
      const auto records = recordsOf(generator.envelope(BatchKind::kTransaction));
      for (const auto& record : records) EXPECT_NE(record["context"]["response"]["status_code"], 500);
      sent += records.size();
    }
    const auto failures = generator.takeFailures();
    // 5 batches of 40 make 200: each transaction is either sent or withheld, not lost or counted
    // twice.
    EXPECT_EQ(sent + failures.size(), 200u) << percent;
    // At 0 percent there is no front() to read below.
    if (failures.empty()) continue;
    std::vector<std::string> withheld;
    for (const auto& failure : failures) withheld.push_back(failure.record);
    // All records travel under the first failure's service, whichever service each came from; the
    // checks read only the records.
    const auto later = recordsOf(generator.transactionEnvelope(failures.front().service, withheld));
    ASSERT_THAT(later, SizeIs(failures.size()));
    EXPECT_EQ(later[0]["id"], failures.front().id);
    EXPECT_EQ(later[0]["context"]["response"]["status_code"], 500);
  }
}

} // namespace
} // namespace vantrel::tools
