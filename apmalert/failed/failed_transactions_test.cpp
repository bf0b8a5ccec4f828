/*
 * Runs the failed-transaction alerts against doubles for the bus, trace service, feed info and
 * clock, with a local SMTP server for the mail case. The fixture joins them to a real AlertFlow
 * whose settings callback reads the fixture's members, so a test adjusts those members first and
 * then processes a record. Results are read from the published messages, the log and the drained
 * retry queue. A separate test runs the subscriber over a scripted list of messages.
 */
#include "failed/failed_transactions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alert_test_doubles.h"
#include "support/recording_log.h"
#include "support/smtp_server.h"
#include "support/test_paths.h"
#include "trace_service_double.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeFeedInfo;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::StubBus;
using testing::TraceService;
using vantrel::testing::RecordingLog;

// The fixture stores this under the "metadata" key; its host, platform, service and environment
// reappear in the expected alert record.
constexpr std::string_view kMetadata =
    R"({"service": {"name": "shop", "environment": "prod"}, "system": {"hostname": "web01", "platform": "linux"}})";

// The trace of transaction `id` that answered 500 to POST /cart from a user in DE.
std::string failedTrace(const std::string& id) {
  // The id is spliced in unescaped, so it must be plain text. The "<x>" in the URL lets tests see
  // how record and mail treat angle brackets.
  return R"({"transaction": {"id": ")" + id +
         R"(", "name": "POST /cart", "type": "request", "duration": 12, "timestamp": 1700000000000000,
     "user_location": {"country": "DE"},
     "context": {"request": {"method": "POST", "url": {"full": "http://shop/cart?<x>"}},
                 "response": {"status_code": 500}}}, "spans": []})";
}

ErrorDetail serverError(const std::string& parentId, std::int64_t status = 500) {
  // Built through the real decoder, so the tests use records of the shape the subscriber queues.
  // "<disk>" is there for the escaping checks.
  auto error = decodeErrorDetail(R"({"parent_id": ")" + parentId +
                                 R"(", "context": {"response": {"status_code": )" + std::to_string(status) +
                                 R"(}}, "exception": {"type": "IOError", "message": "<disk> gone",
    "stacktrace": [{"classname": "Cart", "function": "save", "filename": "cart.py", "lineno": 9}]}})");
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that returns
  // void.
  EXPECT_TRUE(error);
  return std::move(error).value();
}

class FailedTransactionsTest : public ::testing::Test {
 protected:
  FailedTransactionsTest()
      : flow_(
            bus_, log_, types_, feedInfo_,
            [this] {
              DispatchSettings settings;
              // Read each time the callback runs, so a test may change levels_ or smtp_ after the
              // fixture is built.
              settings.alertLevels = levels_;
              settings.traceServiceUrl = traces_.url();
              settings.templatePath =
                  vantrel::testing::packagedMailTemplate();
              settings.iconsBaseUrl = "https://icons/icon";
              settings.smtp = smtp_;
              return settings;
            },
            clock_),
        dispatcher_(bus_, log_),
        alerts_(flow_, dispatcher_, bus_, retries_, log_) {
    bus_.redis_set_key("metadata", kMetadata);
  }

  std::vector<ErrorRetryItem> drainRetries() {
    // tryPop gives up at once on an empty queue, so this collects what is there and then ends.
    std::vector<ErrorRetryItem> items;
    while (auto item = retries_.tryPop()) items.push_back(std::move(*item));
    return items;
  }

  // Members are constructed in this order and destroyed in reverse: the doubles and queue come
  // before flow_, dispatcher_ and alerts_, which hold on to them.
  StubBus bus_;
  RecordingLog log_;
  TypeStore types_;
  FakeFeedInfo feedInfo_;
  TraceService traces_;
  // 1,700,000,000 seconds is 2023-11-14 22:13:20 UTC, the same instant as the microsecond
  // timestamp in failedTrace.
  FakeClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
  std::vector<std::string> levels_{""};
  config::Email_Notification_Exporter smtp_;
  RetryQueue retries_{kQueueCapacity};
  AlertFlow flow_;
  AlertDispatcher dispatcher_;
  FailedTransactionAlerts alerts_;
};

TEST_F(FailedTransactionsTest, StatusOtherThan500ProducesNothing) {
  // The trace is available, so the silence below comes from the status check and not from a failed
  // lookup.
  traces_.add("tx-1", failedTrace("tx-1"));
  for (std::int64_t status : {404, 503, 0, 200}) alerts_.processErrorData(serverError("tx-1", status));
  EXPECT_THAT(bus_.published(), IsEmpty());
  EXPECT_THAT(log_.entries(), IsEmpty());
  // No request at all proves the status is tested before the trace is looked up.
  EXPECT_EQ(traces_.requests(), 0);
  EXPECT_THAT(drainRetries(), IsEmpty());
}

TEST_F(FailedTransactionsTest, AlertWithoutHighLevelSendsReleaseAndRecordButNoMail) {
  traces_.add("tx-1", failedTrace("tx-1"));
  // "critical" does not match "high", so the level loop sends nothing while the release request
  // and the record still go out.
  levels_ = {"critical"};
  alerts_.processErrorData(serverError("tx-1"));

  const auto published = bus_.published();
  ASSERT_THAT(published, SizeIs(2));
  // The release request comes first because the alert step makes it before publishing the record.
  EXPECT_EQ(published[0].channel, "ReleaseData");
  EXPECT_TRUE(published[0].safe);
  EXPECT_EQ(published[0].message, R"({"data_type":"transaction","data_name":"POST /cart"})");
  EXPECT_EQ(published[1].channel, "APPLICATION_MONITORING_METRICS_JSON");
  // The record goes out through pub_unsafe, which the stub bus notes as not safe.
  EXPECT_FALSE(published[1].safe);
  const std::string& record = published[1].message;
  EXPECT_THAT(
      record,
      StartsWith(R"({"apikey":null,"feedid":null,"identifier":{"device_id":"dev-1"},)"
                 R"("channel_definition_id":"chan-9","feed":[{"device_id":"dev-1","use_case_id":"OAPM",)"
                 R"("environment":"prod","hostname":"web01","platform":"linux","service_name":"shop",)"
                 R"("service_type":"{\n  \"headers\": [)"));
  EXPECT_THAT(record,
              HasSubstr(R"("start_date":"2023-11-14","start_time":"2023-11-14T22:13:20Z","region":"",)"
                        R"("endpoint_name":"POST /cart","message_type":"VANXAlert","temp_1":0,)"));
  EXPECT_THAT(
      record,
      HasSubstr(R"("temp_14":0,"temp_15":1,"text_a":"[POST] http://shop/cart?\u003cx\u003e returned 500",)"
                R"("text_b":"web01_POST /cart","text_c":"high","text_d":"Timestamp: )"));
  EXPECT_THAT(
      record,
      HasSubstr(R"(--- Stack Trace ---\nIOError: \u003cdisk\u003e gone\n    at Cart.save (cart.py:9)\n\n")"));
  // Compares the whole log, so an extra line, such as one from a mail attempt, would fail here.
  EXPECT_THAT(log_.lines(),
              ElementsAre("INFO Successfully processed transaction tx-1", "INFO Sent an alert to exporter"));
  EXPECT_THAT(drainRetries(), IsEmpty());
}

TEST_F(FailedTransactionsTest, HighLevelMailsTheSummaryEscaped) {
  vantrel::testing::SmtpServer server;
  smtp_.Smtp_host = "127.0.0.1";
  smtp_.Smtp_port = server.port();
  smtp_.Smtp_from_emailid = "agent@example.com";
  smtp_.Smtp_to_email_list = "ops@example.com";
  traces_.add("tx-1", failedTrace("tx-1"));
  // The capital letter shows that configured levels are lower-cased before they are compared.
  levels_ = {"High"};
  alerts_.processErrorData(serverError("tx-1"));

  // Must be fatal: at(0) below would throw if no mail had arrived.
  ASSERT_TRUE(server.waitForMails(1));
  const std::string mail = server.mails().at(0).data;
  // The subject is plain text and keeps "<x>", while the HTML body below has to carry its brackets
  // as entities.
  EXPECT_EQ(vantrel::testing::headerValue(mail, "Subject"),
            "[high - [POST] http://shop/cart?<x> returned 500]");
  const std::string body = vantrel::testing::decodeQuotedPrintableBody(mail);
  EXPECT_THAT(body, HasSubstr("IOError: &lt;disk&gt; gone<br>    at Cart.save (cart.py:9)"));
  EXPECT_THAT(body, ::testing::Not(HasSubstr("<disk>")));
  EXPECT_THAT(body, HasSubstr(">2023-11-14 22:13:20<")); // composed at the injected clock's time
  EXPECT_THAT(log_.matching("Done - with Email flow formatted - true"), SizeIs(1));
  // The mail comes on top of the release request and the record and replaces neither.
  EXPECT_THAT(bus_.published(), SizeIs(2));
}

TEST_F(FailedTransactionsTest, MissingTraceGoesToRetry) {
  // No trace was registered under this id, so the lookup fails with "empty list returned".
  alerts_.processErrorData(serverError("tx-late"));
  EXPECT_THAT(log_.lines(),
              ElementsAre("INFO Error while processing transaction tx-late: empty list returned. "
                          "Adding to retry queue."));
  const auto retries = drainRetries();
  ASSERT_THAT(retries, SizeIs(1));
  EXPECT_EQ(retries[0].Data.parent_id, "tx-late");
  EXPECT_EQ(retries[0].RetryCount, 0);
  EXPECT_EQ(retries[0].MaxRetries, 3);
  EXPECT_THAT(bus_.published(), IsEmpty());
}

TEST_F(FailedTransactionsTest, UnreadableMetadataDropsTheAlert) {
  // Only the dispatcher reads from this bus without metadata. Alerts would still be published on
  // bus_, so its emptiness shows that nothing was sent.
  StubBus empty;
  AlertDispatcher noMetadata(empty, log_);
  FailedTransactionAlerts alerts(flow_, noMetadata, bus_, retries_, log_);
  traces_.add("tx-1", failedTrace("tx-1"));
  alerts.processErrorData(serverError("tx-1"));
  EXPECT_THAT(log_.matching("Error while fetching metadata. Error - redis: nil"), SizeIs(1));
  EXPECT_THAT(bus_.published(), IsEmpty());
  // Unlike a missing trace or device id, unreadable metadata queues no retry.
  EXPECT_THAT(drainRetries(), IsEmpty());
}

TEST_F(FailedTransactionsTest, MissingDeviceIdentityGoesToRetry) {
  // Without a feed-info answer the device id stays empty, which stops the alert after the trace
  // and metadata were found.
  feedInfo_.answer = false;
  traces_.add("tx-1", failedTrace("tx-1"));
  alerts_.processErrorData(serverError("tx-1"));
  EXPECT_THAT(log_.matching("Sent to retry. Transaction id - tx-1"), SizeIs(1));
  EXPECT_THAT(drainRetries(), SizeIs(1));
  EXPECT_THAT(bus_.published(), IsEmpty());
}

TEST_F(FailedTransactionsTest, TraceOfTheOwnIdMissingLeavesTheTableEmpty) {
  // The error names the trace by one id; the service knows the transaction's own id under none.
  std::string trace = failedTrace("tx-own");
  // Registered as "parent" while the transaction inside is called "tx-own": the first lookup
  // succeeds and the second, by the transaction's own id, fails.
  traces_.add("parent", trace);
  alerts_.processErrorData(serverError("parent"));
  const auto published = bus_.published();
  ASSERT_THAT(published, SizeIs(2));
  // The trace table travels in service_type, so the failed second lookup shows up as an empty
  // string there.
  EXPECT_THAT(published[1].message, HasSubstr(R"("service_type":"",)"));
}

TEST(ErrorSubscriberTest, QueuesRecordsAndSkipsWhatCannotBeRead) {
  std::stop_source stop;
  // Four receives in order: an error, a good record, one without a parent id, and one whose key is
  // in capitals. The subscriber runs on the test's own thread and watches this stop source's
  // token.
  testing::ScriptedSubscription subscription(
      {Result<std::string>(Error("connection reset")), std::string(R"({"parent_id": "a"})"),
       std::string(R"({"context": {"user": {"id": "u1"}}})"), std::string(R"({"PARENT_ID": "b"})")},
      stop);
  FakeClock clock(std::chrono::system_clock::time_point{});
  RecordingLog log;
  ErrorQueue errors(kQueueCapacity);
  runErrorSubscriber(subscription, errors, clock, log, stop.get_token());
  EXPECT_EQ(errors.tryPop()->parent_id, "a");
  // "PARENT_ID" is accepted as parent_id, so the decoder matches this key regardless of case.
  EXPECT_EQ(errors.tryPop()->parent_id, "b");
  EXPECT_FALSE(errors.tryPop());
  // The expected warning takes its ending from the decoder itself, so rewording that message does
  // not break the test.
  EXPECT_THAT(log.lines(),
              ElementsAre("INFO Transaction error subscriber started", "ERROR Error - connection reset",
                          "WARNING [Error flow] Error while unmarshalling. Error - " +
                              decodeErrorDetail(R"({"context": {"user": {"id": "u1"}}})").error().message()));
  // Only the receive error causes a pause; the undecodable message is skipped without one. The
  // fake clock records the second instead of waiting.
  EXPECT_THAT(clock.slept(), ElementsAre(std::chrono::seconds(1)));
}

} // namespace
} // namespace vantrel::apmalert
