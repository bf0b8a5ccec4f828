/*
 * Checks the subject line, the choice whether a mail is made, and the filled HTML body. The body
 * tests go through composeAlertEmail with a fixed time, start from one sample alert and change
 * only the fields they are about. Most of them read the packaged template itself, so an edit to
 * its slots, texts or section markers can fail them. The last test writes a short template of its
 * own to a temporary directory.
 */
#include "emailModule/alert_email.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alert_constants.h"
#include "emailModule/mail_template.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace vantrel::apmalert {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPackagedTemplate =
    vantrel::testing::packagedMailTemplate();
// 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, the text the body test looks for.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

AlertEmailSettings packaged() {
  return AlertEmailSettings{kPackagedTemplate, "https://icons.example/icon"};
}

// The "&" in the URL makes escaping visible, and the single trace keeps the last-transactions
// section in the mail. Tests that need another shape change the returned copy.
EmailChannelData cartAlert() {
  EmailChannelData data;
  data.ChannelName = "_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US";
  data.Environment = "prod";
  data.ServiceName = "shop";
  data.ServiceType = "go";
  data.TransactionName = "GET /cart";
  data.TransactionUrl = "http://shop/cart?a=1&b=2";
  data.TransactionType = "request";
  data.Severity = "critical";
  TransactionCache trace;
  trace.Transaction.name = "GET /cart";
  trace.Transaction.id = "tx1";
  trace.Transaction.duration = 100;
  data.TransactionCacheList.push_back(trace);
  return data;
}

// The word depends on the exact spelling: "Critical" gives " Alert", while "critical" gives
// nothing and leaves "[critical - slow]". An empty severity still keeps the separator, hence "[ -
// slow]".
TEST(AlertSubjectTest, WordOnlyForExactCapitalisedSeverities) {
  const struct {
    const char* severity;
    const char* subject;
  } cases[] = {
      {"Critical", "[Critical Alert - slow]"},
      {"High", "[High Alert - slow]"},
      {"Low", "[Low Warning - slow]"},
      {"critical", "[critical - slow]"},
      {"high", "[high - slow]"},
      {"medium", "[medium - slow]"},
      {"", "[ - slow]"},
  };
  for (const auto& c : cases) EXPECT_EQ(alertSubject(c.severity, "slow"), c.subject) << c.severity;
}

// Matching ignores letter case, unlike the word in the subject. An empty severity is compared like
// any other text, so it matches an empty level and nothing else here.
TEST(AlertEmailTest, LevelListDecidesWhetherAMailIsMade) {
  const struct {
    std::vector<std::string> levels;
    const char* severity;
    bool ok;
  } cases[] = {
      {{"critical"}, "Critical", true},
      {{"critical"}, "critical", true},
      {{"critical"}, "high", false},
      {{"High", "critical"}, "high", true},
      {{""}, "", true},
      {{""}, "low", false},
  };
  for (const auto& c : cases) {
    const auto mail = composeAlertEmail(cartAlert(), c.severity, c.levels, "d", "s", packaged(), kNow);
    EXPECT_EQ(mail.ok, c.ok) << c.severity;
    // A mail the levels do not ask for is not a problem, so the text stays empty in the false
    // cases too.
    EXPECT_EQ(mail.problem, "") << c.severity;
  }
}

TEST(AlertEmailTest, PackagedTemplateFillsEverySlot) {
  const auto mail = composeAlertEmail(cartAlert(), "critical", {"critical"}, "Detail\n<b>line</b>",
                                      "[request] GET /cart slow", packaged(), kNow);
  ASSERT_TRUE(mail.ok);
  EXPECT_EQ(mail.subject, "[critical - [request] GET /cart slow]");
  const std::string& body = mail.body;
  // No "${" left means that the icon and colour placeholders were replaced as well as the value
  // slots.
  EXPECT_THAT(body, Not(HasSubstr("${")));
  // The ">" and "<" around a value tie it to the whole text of an element, so that ">go<" cannot
  // be met by a longer word. The two markers show that neither section was cut out.
  for (const char* part :
       {">Application Performance Monitoring<", ">2023-11-14 22:13:20<", ">prod<", ">shop<", ">go<",
        ">GET /cart<", ">http://shop/cart?a=1&amp;b=2<", ">request<", ">Error<", ">critical<",
        ">Detail<br>&lt;b&gt;line&lt;/b&gt;<", "color: #FF5733", "https://icons.example/icon/logo.png",
        "Transaction ID: <span style=\"color: #aaa;\">tx1", kLastTransactionsStart.data(),
        kTransactionDataStart.data()})
    EXPECT_THAT(body, HasSubstr(part));
}

TEST(AlertEmailTest, SectionsRemovedForMetricChannelsAndMissingTraces) {
  const struct {
    const char* name;
    std::string channel;
    bool traces;
    bool lastTransactions;
    bool transactionData;
  } cases[] = {
      {"TransactionWithTraces", cartAlert().ChannelName, true, true, true},
      {"TransactionWithoutTraces", cartAlert().ChannelName, false, false, true},
      {"MetricChannel", "web_metricschannel_system.cpu.total.norm.pct", true, false, false},
  };
  // Missing traces remove only the last-transactions section; a metric channel loses both sections
  // even though its alert still carries a trace.
  for (const auto& c : cases) {
    EmailChannelData data = cartAlert();
    data.ChannelName = c.channel;
    if (!c.traces) data.TransactionCacheList.clear();
    const auto mail = composeAlertEmail(data, "low", {"low"}, "d", "s", packaged(), kNow);
    ASSERT_TRUE(mail.ok) << c.name;
    EXPECT_EQ(mail.body.find(kLastTransactionsStart) != std::string::npos, c.lastTransactions) << c.name;
    EXPECT_EQ(mail.body.find("Last 5 worst transactions") != std::string::npos, c.lastTransactions) << c.name;
    EXPECT_EQ(mail.body.find(kTransactionDataStart) != std::string::npos, c.transactionData) << c.name;
    // The transaction name is a value inside the section, so this shows that the content went
    // along with the markers.
    EXPECT_EQ(mail.body.find(">GET /cart<") != std::string::npos, c.transactionData) << c.name;
  }
}

TEST(AlertEmailTest, OutsideValuesCannotAddMarkup) {
  EmailChannelData data = cartAlert();
  data.TransactionName = "<script>x</script>";
  // Tries to close an attribute and its tag before adding an element.
  data.ServiceName = "\"><img src=y>";
  // A value that looks like a later slot is not filled again.
  data.Environment = ">${description.value}";
  const auto mail = composeAlertEmail(data, "low", {"low"}, "desc", "s", packaged(), kNow);
  ASSERT_TRUE(mail.ok);
  EXPECT_THAT(mail.body, Not(HasSubstr("<script>")));
  EXPECT_THAT(mail.body, Not(HasSubstr("<img src=y>")));
  EXPECT_THAT(mail.body, HasSubstr("&lt;script&gt;x&lt;/script&gt;"));
  // Slot texts begin with ">${". Escaping turns the value's own ">" into "&gt;", so the later
  // description slot no longer matches here and "desc" is not put in.
  EXPECT_THAT(mail.body, HasSubstr(">&gt;${description.value}<"));
}

TEST(AlertEmailTest, TemplateWithTooFewSlotsOrNoTemplateMakesNoMail) {
  vantrel::testing::TempDir dir;
  // A line yields at most one slot, so these two lines give the count of 2 in the message below.
  const std::string path =
      dir.write("EmailTemplate_DT.html", "<p>${a.value}</p>\n<p>${b.value}</p>\n").string();
  auto mail = composeAlertEmail(cartAlert(), "low", {"low"}, "d", "s", AlertEmailSettings{path, ""}, kNow);
  EXPECT_FALSE(mail.ok);
  EXPECT_THAT(mail.problem, HasSubstr("has 2 value slots, an alert mail needs 12"));

  // The level matches, so the mail fails on the unreadable template alone, and that case is
  // reported with an empty problem.
  mail = composeAlertEmail(cartAlert(), "low", {"low"}, "d", "s",
                           AlertEmailSettings{(dir.path() / "none.html").string(), ""}, kNow);
  EXPECT_FALSE(mail.ok);
  EXPECT_EQ(mail.problem, "");
}

} // namespace
} // namespace vantrel::apmalert
