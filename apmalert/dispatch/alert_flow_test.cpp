/*
 * Runs a real alert flow against in-process doubles for the bus, log, trace service, feed info and
 * clock, plus an SMTP server in the mail test. A test seeds the worst-transaction history and the
 * traces, calls buildReason or dispatch on the fixture's flow, then checks the returned texts, the
 * bus publications, the log entries or the delivered mails. History and traces must be in place
 * before the call. Alert levels and SMTP data can change between calls, because the settings
 * callback rebuilds them from the fixture each time.
 */
#include "dispatch/alert_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alert_test_doubles.h"
#include "shared_constants.h"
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
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::StubBus;
using testing::TraceService;
using vantrel::testing::RecordingLog;

// The name between "_transactionname_" and "_transactionregion_", here "GET /cart", becomes the
// release request's "data_name" and the second half of "text_b".
constexpr std::string_view kCartChannel =
    "_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US";
// Typed "cpu" because the name contains "cpu", which gives "temp_15" 3 and the identifier in
// "web01_cpu".
constexpr std::string_view kCpuChannel = "web01_metricschannel_system.cpu.total.norm.pct";

// The host name is the first half of "text_b", and environment and service name are what the
// feed-info lookup is asked with. No region is set, so records show "region" empty.
structs::Metadata shopMetadata() {
  structs::Metadata metadata;
  metadata.service.name = "shop";
  metadata.service.environment = "prod";
  metadata.service.language.name = "go";
  metadata.system.hostname = "web01";
  metadata.system.platform = "linux";
  return metadata;
}

// Channel X: three transactions at 10:00, two at 11:00 (the newest, t2, the most recent).
constexpr std::string_view kHistory = R"({
  "2024-01-01T10:00": {"%CART%": [
    {"id": "t3", "name": "GET /cart", "type": "request", "duration": 300, "timestamp": 1700000000000000},
    {"id": "t4", "name": "GET /cart", "type": "request", "duration": 10, "timestamp": 1700000001000000}]},
  "2024-01-01T11:00": {"%CART%": [
    {"id": "t1", "name": "GET /cart", "type": "request", "duration": 500, "timestamp": 1700000100000000},
    {"id": "t2", "name": "GET /cart", "type": "request", "duration": 250, "timestamp": 1700000200000000,
     "context": {"http": {"url": "http://shop/cart"}, "request": {"method": "GET"}}}],
   "%CART%_spanname_SELECT": [
    {"id": "s9", "trace_id": "tr2", "name": "SELECT", "type": "db", "duration": 90, "timestamp": 1700000200100000}]}
})";

// Puts the channel name into the JSON template. The third placeholder is followed by
// "_spanname_SELECT", so that key equals the span channel name that the span test builds from the
// same constant.
std::string history() {
  std::string text(kHistory);
  // Each search starts again at the beginning, which ends only because the inserted channel name
  // does not itself contain the placeholder. The 6 in the replacement is the placeholder's length.
  for (auto at = text.find("%CART%"); at != std::string::npos; at = text.find("%CART%"))
    text.replace(at, 6, kCartChannel);
  return text;
}

// A trace with one transaction and one child span. The span id is always "s9", the id of the span
// in the history, so the two can be matched. The "subtype" exists only here, which lets a test
// tell the trace's copy of the span from the history's.
std::string traceJson(const std::string& id, double duration) {
  return R"({"transaction": {"id": ")" + id + R"(", "name": "GET /cart", "type": "request", "duration": )" +
         std::to_string(duration) +
         R"(, "timestamp": 1700000200000000}, "spans": [{"id": "s9", "parent_id": ")" + id +
         R"(", "name": "SELECT", "type": "db", "duration": 90, "timestamp": 1700000200100000, "subtype": "mysql"}]})";
}

class AlertFlowTest : public ::testing::Test {
 protected:
  AlertFlowTest()
      : flow_(
            bus_, log_, types_, feedInfo_,
            [this] {
              // Evaluated at each request for settings, not at construction, so a test may assign
              // levels_ or smtp_ after the flow exists and the next dispatch uses them. The trace
              // limit keeps its default.
              DispatchSettings settings;
              settings.alertLevels = levels_;
              settings.traceServiceUrl = traces_.url();
              settings.templatePath =
                  vantrel::testing::packagedMailTemplate();
              settings.iconsBaseUrl = "https://icons/icon";
              settings.smtp = smtp_;
              settings.smtpOptions = smtpOptions_;
              return settings;
            },
            clock_) {}

  std::vector<StubBus::Publication> published() { return bus_.published(); }

  StubBus bus_;
  RecordingLog log_;
  TypeStore types_;
  FakeFeedInfo feedInfo_;
  TraceService traces_;
  std::vector<std::string> levels_{""};
  config::Email_Notification_Exporter smtp_;
  SmtpOptions smtpOptions_;
  // 100 seconds after t2's timestamp, so a record that took its time from the clock can be told
  // from one that took it from the transaction.
  FakeClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'300))};
  // Declared last on purpose: the flow holds references to the members above, so they must be
  // constructed before it and destroyed after it.
  AlertFlow flow_;
};

TEST_F(AlertFlowTest, TransactionReasonFromHistoryAndTraces) {
  bus_.redis_set_key(kWorstHistoryKey, history());
  traces_.add("t1", traceJson("t1", 500));
  traces_.add("t2", traceJson("t2", 250));
  // t3 has no trace: skipped.
  const Reason reason = flow_.buildReason(kCartChannel, 412.5, 200, "hard", shopMetadata());
  EXPECT_EQ(reason.severity, "critical");
  EXPECT_EQ(
      reason.description,
      "[request] GET /cart normally operates at 200.00000 milliseconds currently operating at 412.50000 "
      "milliseconds");
  EXPECT_THAT(reason.rootCause, HasSubstr("ID: t2\n"));
  EXPECT_EQ(reason.lastWorstTransaction.id, "t2");
  ASSERT_THAT(reason.worstTraces, SizeIs(2));
  // Traces keep the order of the ids: of t1, t3, t2 and t4 only t1 and t2 have one, so t1 comes
  // first.
  EXPECT_EQ(reason.worstTraces[0].Transaction.id, "t1");
  EXPECT_THAT(reason.jsonTable, HasSubstr("\"t2\""));
  // The ids are ordered by duration across both hours: 500, 300, 250, 10. The most recent
  // transaction is picked separately by timestamp, which is why t2 is the last worst one although
  // it ranks third.
  EXPECT_THAT(log_.matching("Worst transactions - "), ElementsAre("Worst transactions - [t1 t3 t2 t4]"));
}

TEST_F(AlertFlowTest, SpanReasonUsesTheSpanFromItsTrace) {
  bus_.redis_set_key(kWorstHistoryKey, history());
  traces_.add("t1", traceJson("t1", 500));
  // Span channels look traces up by the span's "trace_id", here "tr2", and the transaction inside
  // that trace is t2. The t1 trace is available too but belongs to no span of this channel, so one
  // trace is expected.
  traces_.add("tr2", traceJson("t2", 250));
  const std::string channel = std::string(kCartChannel) + "_spanname_SELECT";
  const Reason reason = flow_.buildReason(channel, 100, 80, "soft", shopMetadata());
  // 100 against 80 is a ratio of 1.25, rated "low" for a "soft" notification; the metric tests
  // have the same ratio with "hard" and expect "high".
  EXPECT_EQ(reason.severity, "low");
  EXPECT_THAT(reason.description, StartsWith("[db] SELECT normally operates at 80.00000"));
  // The trace's copy carries the subtype the history lacks.
  EXPECT_THAT(reason.rootCause, HasSubstr("Subtype: mysql\n"));
  EXPECT_EQ(reason.lastWorstTransaction.id, "t2");
  ASSERT_THAT(reason.worstTraces, SizeIs(1));
}

TEST_F(AlertFlowTest, MissingHistoryOrTracesGiveEmptyTexts) {
  const struct {
    const char* name;
    const char* history; // nullptr: no key
  } cases[] = {
      {"NoKey", nullptr}, {"NotJson", "{"}, {"OtherChannelsOnly", R"({"1": {"other": [{"id": "x"}]}})"}};
  for (const auto& c : cases) {
    // The key stays on the bus once set, so the case without a key has to run first.
    if (c.history) bus_.redis_set_key(kWorstHistoryKey, c.history);
    // Cleared for each case, so that the count of one error entry below covers this case alone.
    log_.clear();
    const Reason reason = flow_.buildReason(kCartChannel, 1, 1, "hard", shopMetadata());
    EXPECT_EQ(reason.severity, "") << c.name;
    EXPECT_EQ(reason.rootCause, "") << c.name;
    EXPECT_THAT(reason.worstTraces, IsEmpty()) << c.name;
    EXPECT_THAT(log_.matching("Error while getting top worst transactions. Error - empty list returned"),
                SizeIs(1))
        << c.name;
  }
  // History but the trace service knows none of the ids.
  bus_.redis_set_key(kWorstHistoryKey, history());
  EXPECT_EQ(flow_.buildReason(kCartChannel, 1, 1, "hard", shopMetadata()).description, "");
}

TEST_F(AlertFlowTest, TransactionAlertPublishesReleaseThenRecordAndLogsTheFlow) {
  bus_.redis_set_key(kWorstHistoryKey, history());
  bus_.redis_set_key("profile_key", "pk-7");
  traces_.add("t2", traceJson("t2", 250));
  levels_ = {"high"};
  flow_.dispatch(kCartChannel, "hard", 150, 100, shopMetadata());

  // A copy taken now, so the reference to the record below stays valid when the second dispatch
  // publishes more.
  const auto publications = published();
  ASSERT_THAT(publications, SizeIs(2));
  EXPECT_EQ(publications[0].channel, "ReleaseData");
  EXPECT_TRUE(publications[0].safe);
  EXPECT_EQ(publications[0].message, R"({"data_type":"transaction","data_name":"GET /cart"})");
  EXPECT_EQ(publications[1].channel, "APPLICATION_MONITORING_METRICS_JSON");
  EXPECT_FALSE(publications[1].safe);
  const std::string& record = publications[1].message;
  EXPECT_THAT(
      record,
      StartsWith(R"({"apikey":null,"feedid":null,"identifier":{"device_id":"dev-1"},)"
                 R"("channel_definition_id":"chan-9","feed":[{"device_id":"dev-1","use_case_id":"OAPM",)"
                 R"("environment":"prod","hostname":"web01","platform":"linux","service_name":"shop",)"));
  // 1700000200 seconds is 22:16:40, the time of t2; the clock's 1700000300 would give 22:18:20.
  EXPECT_THAT(record,
              HasSubstr(R"("start_time":"2023-11-14T22:16:40Z","region":"","endpoint_name":"GET /cart",)"
                        R"("message_type":"VANXAlert")"));
  EXPECT_THAT(record,
              HasSubstr(R"("temp_15":1,"text_a":"[request] GET /cart normally operates at 100.00000)"));
  EXPECT_THAT(record, HasSubstr(R"("text_b":"web01_GET /cart","text_c":"high","text_d":"Detail breakdown)"));
  // The third part is the value stored under "profile_key" on the bus, so the key was loaded
  // before the lookup.
  EXPECT_THAT(feedInfo_.lookups, ElementsAre("prod/shop/pk-7"));

  // No SMTP server is configured: the e-mail fails per recipient and the flow still ends.
  const auto entries = log_.matching("************ Alert ***************");
  ASSERT_THAT(entries, SizeIs(1));
  EXPECT_EQ(entries[0],
            "\n************ Alert ***************\nChannel Name - " + std::string(kCartChannel) +
                "\nSeverity - high\nDescription - [request] GET /cart normally operates at 100.00000 "
                "milliseconds currently operating at 150.00000 milliseconds"
                "\nDone with Agent to release historical data flow\nDone with skeld alert flow"
                "\nDone - with Email flow formatted - true"
                "\n************ Completed Alert flow ***************\n\n");
  EXPECT_THAT(log_.matching("[SMTP - ERROR] Error while trying to send email. Error: "), SizeIs(1));

  // The second alert of the channel keeps its parent-child type, and the identity is not asked
  // again once it is complete.
  types_.Set(kCartChannel, "kept");
  // A recomputed type would give "web01_GET /cart" again, so "kept" in the record proves that the
  // stored value was used.
  flow_.dispatch(kCartChannel, "hard", 150, 100, shopMetadata());
  EXPECT_THAT(published().back().message, HasSubstr(R"("text_b":"kept")"));
  EXPECT_THAT(feedInfo_.lookups, SizeIs(1));
}

TEST_F(AlertFlowTest, MetricAlertAndIdentityNotAvailable) {
  // The lookup yields no identity, and the alert must still be published, with empty device and
  // channel ids.
  feedInfo_.answer = false;
  levels_ = {"critical"}; // severity below is "high": no e-mail
  flow_.dispatch(kCpuChannel, "hard", 0.5, 0.4, shopMetadata());
  const auto publications = published();
  ASSERT_THAT(publications, SizeIs(2));
  EXPECT_EQ(publications[0].message, R"({"data_type":"metricset","data_name":""})");
  const std::string& record = publications[1].message;
  EXPECT_THAT(record, StartsWith(R"({"apikey":null,"feedid":null,"identifier":{"device_id":""},)"
                                 R"("channel_definition_id":"","feed":[{"device_id":"",)"));
  EXPECT_THAT(record, HasSubstr(R"("service_type":"",)"));
  EXPECT_THAT(record, HasSubstr(R"("endpoint_name":"",)"));
  EXPECT_THAT(record, HasSubstr(R"("temp_15":3,"text_a":"System total CPU usage currently at )"));
  EXPECT_THAT(record, HasSubstr(R"("text_b":"web01_cpu","text_c":"high")"));
  // No level matched, so the log entry leaves out the e-mail line altogether.
  EXPECT_THAT(log_.matching("Done - with Email flow formatted"), IsEmpty());
}

TEST_F(AlertFlowTest, LevelsDecideTheNumberOfMails) {
  vantrel::testing::SmtpServerOptions options;
  options.rejectRecipients = {"gone@example.com"};
  vantrel::testing::SmtpServer server(options);
  smtp_.Smtp_host = "127.0.0.1";
  smtp_.Smtp_port = server.port();
  smtp_.Smtp_from_emailid = "agent@example.com";
  smtp_.Smtp_to_email_list = "ops@example.com,gone@example.com";
  smtp_.Smtp_password = "never-logged";
  const struct {
    std::vector<std::string> levels;
    const char* severity; // from average/threshold below
    std::size_t mails;    // e-mails sent
  } cases[] = {
      {{"high", "HIGH"}, "high", 2},
      {{"critical"}, "high", 0},
  };
  // The server keeps the mails of earlier cases, so the expectation is a running total: 2 after
  // the first case, still 2 after the second.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    levels_ = c.levels;
    flow_.dispatch(kCpuChannel, "hard", 0.5, 0.4, shopMetadata());
    expected += c.mails; // one delivery per e-mail; the rejected recipient fails each time
    ASSERT_TRUE(server.waitForMails(expected)) << c.severity;
    EXPECT_THAT(server.mails(), SizeIs(expected));
  }
  EXPECT_THAT(log_.matching("[SMTP] Email Sent Successfully to:  ops@example.com \n"), SizeIs(2));
  // Two mails to two recipients make four attempts: two delivered to one address and two refused
  // for the other. A refused recipient does not stop delivery to the other.
  EXPECT_THAT(log_.matching("[SMTP - ERROR]"), SizeIs(2));
  // Covers the failed sends as well as the successful ones, since both kinds of outcome are in the
  // log by now.
  for (const auto& entry : log_.entries()) EXPECT_THAT(entry.message, Not(HasSubstr("never-logged")));
}

} // namespace
} // namespace vantrel::apmalert
