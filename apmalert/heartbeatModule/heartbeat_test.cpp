/*
 * Drives HeartbeatAlerts::handle with raw payloads and checks both ends of the path: the mails a
 * local SMTP server received and the records published on a stub bus. The fixture joins an
 * AlertFlow to these doubles, a fake clock and settings taken from its own members, so a test can
 * change the levels or the template path before it sends a message. The subscriber loop is not run
 * here.
 */
#include "heartbeatModule/heartbeat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alert_test_doubles.h"
#include "support/recording_log.h"
#include "support/smtp_server.h"
#include "support/test_paths.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeFeedInfo;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using testing::StubBus;
using vantrel::testing::RecordingLog;

constexpr std::string_view kDown =
    R"({"Environment": "prod", "ServiceName": "shop", "ServiceType": "java", "Hostname": "web01", "Platfrom": "linux", "Active": false})";
// Unlike kDown, this spells the last key "active" in lower case, so it counts as a recovery only
// if keys match without regard to case.
constexpr std::string_view kUp =
    R"({"Environment": "prod", "ServiceName": "shop", "ServiceType": "java", "Hostname": "web01", "Platfrom": "linux", "active": true})";

class HeartbeatTest : public ::testing::Test {
 protected:
  HeartbeatTest()
      : flow_(
            bus_, log_, types_, feedInfo_,
            [this] {
              // Built from the members' values at the time of the call, so the smtp_ values set in
              // the constructor body and later changes to levels_ or templatePath_ take effect.
              DispatchSettings settings;
              settings.alertLevels = levels_;
              settings.templatePath = templatePath_;
              settings.iconsBaseUrl = "https://icons/icon";
              settings.smtp = smtp_;
              return settings;
            },
            clock_) {
    smtp_.Smtp_host = "127.0.0.1";
    smtp_.Smtp_port = server_.port();
    smtp_.Smtp_from_emailid = "agent@example.com";
    smtp_.Smtp_to_email_list = "ops@example.com";
  }

  // The records published so far.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    for (const auto& publication : bus_.published()) out.push_back(publication.message);
    return out;
  }

  vantrel::testing::SmtpServer server_;
  StubBus bus_;
  RecordingLog log_;
  TypeStore types_;
  FakeFeedInfo feedInfo_;
  // This is 2023-11-14 22:13:20.123 UTC. The milliseconds appear in the record's start_time but
  // not in the alert text.
  FakeClock clock_{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123))};
  // Lower case on purpose of matching: the severities are "Critical" and "Info", so the comparison
  // must ignore case.
  std::vector<std::string> levels_{"critical", "info"};
  std::string templatePath_ = vantrel::testing::packagedMailTemplate();
  config::Email_Notification_Exporter smtp_;
  // Declared after the members it refers to, and before alerts_, which refers to it; members are
  // built in this order and destroyed in reverse.
  AlertFlow flow_;
  AtomicValue<std::int64_t> counter_;
  HeartbeatAlerts alerts_{flow_, bus_, counter_, log_};
};

TEST_F(HeartbeatTest, DownThenUpMailsAndRecords) {
  alerts_.handle(kDown);
  alerts_.handle(kUp);
  // An ASSERT, because the code below indexes mails[0] and mails[1].
  ASSERT_TRUE(server_.waitForMails(2));
  const auto mails = server_.mails();
  EXPECT_EQ(vantrel::testing::headerValue(mails[0].data, "Subject"),
            "[Critical Alert - [prod] shop - (hostname - web01) is unresponsive or down ]");
  EXPECT_EQ(vantrel::testing::headerValue(mails[1].data, "Subject"),
            "[Info - [prod] shop - (hostname - web01) has recovered ]");
  const std::string body = vantrel::testing::decodeQuotedPrintableBody(mails[0].data);
  EXPECT_THAT(body, HasSubstr("#FF5733"));
  EXPECT_THAT(body, HasSubstr(">Error</td>"));
  EXPECT_THAT(body, Not(HasSubstr("Last 5 Transaction details starts here")));

  const auto published = records();
  ASSERT_THAT(published, SizeIs(2));
  // Compares the whole JSON text, so field order, the two nulls and the defaults of fields a
  // heartbeat does not set are checked too. A new field in the feed row changes this string.
  EXPECT_EQ(
      published[0],
      R"({"apikey":null,"feedid":null,"identifier":{"device_id":"dev-1"},"channel_definition_id":"chan-9",)"
      R"("feed":[{"device_id":"dev-1","use_case_id":"OAPM","environment":"prod","hostname":"web01",)"
      R"("platform":"linux","service_name":"shop","service_type":"java","start_date":"2023-11-14",)"
      R"("start_time":"2023-11-14T22:13:20.123Z","region":"","endpoint_name":"","message_type":"VANXAlert",)"
      R"("temp_1":0,"temp_2":0,"temp_3":0,"temp_4":0,"temp_5":0,"temp_6":0,"temp_7":0,"temp_8":0,)"
      R"("temp_9":0,"temp_10":0,"temp_11":0,"temp_12":0,"temp_13":0,"temp_14":0,"temp_15":0,)"
      R"("text_a":"The application shop - (hostname - web01) in the prod environment has been detected as )"
      R"(unresponsive or down as of 2023-11-14 22:13:20 UTC. ","text_b":"Monitoring-1","text_c":"Critical",)"
      R"("text_d":""}]})");
  // The recovery carries the number of the down message before it.
  EXPECT_THAT(published[1], HasSubstr(R"("text_b":"Monitoring-1","text_c":"Info")"));
  EXPECT_THAT(log_.matching("Sending alert for application HB system"), SizeIs(2));
}

TEST_F(HeartbeatTest, CounterAndLevels) {
  // In the second case both recoveries miss the levels and leave no record. In the third the down
  // message leaves none, yet the recovery after it shows Monitoring-1.
  const struct {
    std::vector<std::string> levels;
    std::vector<std::string_view> messages;
    std::vector<std::string> types; // "text_b" of the records published
  } cases[] = {
      {{"critical", "info"}, {kDown, kDown, kUp}, {"Monitoring-1", "Monitoring-2", "Monitoring-2"}},
      {{"Critical"}, {kDown, kUp, kUp}, {"Monitoring-1"}},
      {{"info"}, {kDown, kUp}, {"Monitoring-1"}}, // the down message counts without a record
  };
  for (const auto& c : cases) {
    // A fresh bus and counter per case let numbering start again at 1 and keep the records apart;
    // flow_ is shared and picks up the new levels_.
    vantrel::apmalert::testing::StubBus bus;
    AtomicValue<std::int64_t> counter;
    HeartbeatAlerts alerts(flow_, bus, counter, log_);
    levels_ = c.levels;
    for (auto message : c.messages) alerts.handle(message);
    std::vector<std::string> types;
    for (const auto& publication : bus.published()) {
      // The searched text is 10 characters long, so at is the first character of the value, and
      // the next quote ends it.
      const auto at = publication.message.find(R"("text_b":")") + 10;
      types.push_back(publication.message.substr(at, publication.message.find('"', at) - at));
    }
    EXPECT_EQ(types, c.types) << c.levels.front();
  }
}

// Nothing decodes, so the names stay empty and Active keeps its default false, which gives
// severity Critical.
TEST_F(HeartbeatTest, NotJsonIsAnAlertForAnEmptyServiceThatIsDown) {
  alerts_.handle("garbage{");
  const auto published = records();
  ASSERT_THAT(published, SizeIs(1));
  EXPECT_THAT(published[0], HasSubstr(R"("environment":"","hostname":"","platform":"","service_name":"")"));
  EXPECT_THAT(published[0], HasSubstr(R"("text_c":"Critical")"));
}

TEST_F(HeartbeatTest, OutsideNamesAreEscapedInTheMail) {
  // In the raw string \r\n stays a JSON escape that the decoder turns into a real line break. The
  // host name is part of the subject, where such a break could start a header of its own. Active
  // is missing, so this is a down message.
  alerts_.handle(R"({"ServiceName": "<script>x</script>", "Hostname": "h\r\nBcc: evil@example.com"})");
  ASSERT_TRUE(server_.waitForMails(1));
  const auto mail = server_.mails().at(0);
  EXPECT_THAT(mail.rcptTos, ElementsAre("ops@example.com"));
  EXPECT_THAT(vantrel::testing::decodeQuotedPrintableBody(mail.data), Not(HasSubstr("<script>")));
  EXPECT_EQ(vantrel::testing::headerValue(mail.data, "Bcc"), "");
}

// Composition ends before getAlertType, so the counter stays at 0; a down message stopped by its
// level would have raised it to 1.
TEST_F(HeartbeatTest, MissingTemplateSendsNothingAndKeepsTheCounter) {
  templatePath_ = "/nonexistent/template.html";
  alerts_.handle(kDown);
  EXPECT_THAT(records(), IsEmpty());
  EXPECT_EQ(counter_.loadOr(), 0);
  EXPECT_THAT(server_.mails(), IsEmpty());
}

} // namespace
} // namespace vantrel::apmalert
