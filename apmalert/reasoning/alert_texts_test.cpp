/*
 * Pins down the exact wording of alert texts: severity words, the description and detail block of
 * transactions and spans, and the sentences for host metrics. Detail blocks are compared as whole
 * strings, so a changed blank line, label or number of decimals fails a test. The fixtures
 * hostMetadata and fullSpan supply the common input, and the span cases start from a full or an
 * empty record to show which lines disappear. Metric sentences are checked with a fixed core count
 * to keep them independent of the machine.
 */
#include "reasoning/alert_texts.h"

#include <gtest/gtest.h>

#include "reasoning/metric_message.h"

namespace vantrel::apmalert {
namespace {

// Built here separately from the constant in the code under test, so a change to the rule's length
// or character there is noticed.
const std::string kRule(80, '=');

TEST(SeverityTest, ByTypeAndDistanceFromTheThreshold) {
  // The pairs 180 and 179.99 sit on either side of 1.8 x 100. The "other" row shows that an
  // unknown type is graded like "soft", and the row with two zeros shows that 0 >= 1.8 x 0 counts
  // as far.
  const struct {
    const char* type;
    double average;
    double threshold;
    const char* severity;
  } cases[] = {
      {"hard", 180, 100, "critical"}, {"hard", 179.99, 100, "high"}, {"soft", 180, 100, "medium"},
      {"soft", 179.99, 100, "low"},   {"other", 500, 100, "medium"}, {"hard", 0, 0, "critical"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(getSeverity(c.type, c.average, c.threshold), c.severity) << c.type << " " << c.average;
}

// Sets the hostname alone, the one metadata field the detail blocks read.
structs::Metadata hostMetadata() {
  structs::Metadata metadata;
  metadata.system.hostname = "web01";
  return metadata;
}

TEST(AlertInformationTest, TransactionDescriptionAndDetailBlock) {
  structs::Transaction transaction;
  // Microseconds since the epoch: 1700000000000000 is 1700000000 seconds, which is 2023-11-14
  // 22:13:20 UTC.
  transaction.timestamp = 1700000000000000;
  transaction.type = "request";
  transaction.name = "GET /cart";
  transaction.id = "tx1";
  transaction.context.request.method = "GET";
  transaction.context.request.url.full = "http://shop/cart?x=1";
  transaction.context.request.url.pathname = "/cart";
  transaction.duration = 412.5;
  transaction.outcome = "success";
  transaction.result = "HTTP 2xx";
  transaction.context.response.status_code = 200;

  // The threshold comes before the average here. 412.5 is above 1.8 x 200 = 360, so "hard" gives
  // "critical".
  const auto info = getAlertInformation(transaction, 200, 412.5, "hard", hostMetadata());
  EXPECT_EQ(
      info.description,
      "[request] GET /cart normally operates at 200.00000 milliseconds currently operating at 412.50000 "
      "milliseconds");
  EXPECT_EQ(info.severity, "critical");
  EXPECT_EQ(info.rootCause, "Detail breakdown of last worst transaction\n" + kRule +
                                "\n\n"
                                "Timestamp: 2023-11-14 22:13:20\n"
                                "Hostname: web01\n"
                                "Name: GET /cart\n"
                                "Type: request\n"
                                "ID: tx1\n"
                                "\n"
                                "Method: GET\n"
                                "URL: http://shop/cart?x=1\n"
                                "Path: /cart\n"
                                "\n"
                                "Duration: 412.50000ms\n"
                                "Outcome: success\n"
                                "Result: HTTP 2xx\n"
                                "Status Code: 200\n"
                                "\n" +
                                kRule + "\n");
}

// Fills each field that formatSpanAlert can print, so the optional lines all appear. Cases that
// need a gap take a copy and clear fields, which keeps the difference visible in the case itself.
structs::Span fullSpan() {
  structs::Span span;
  span.timestamp = 1700000000000000;
  span.name = "SELECT FROM cart";
  span.type = "db";
  span.subtype = "mysql";
  span.action = "query";
  span.id = "s1";
  span.parent_id = "tx1";
  span.transaction_id = "tx1";
  span.SpanContext.http.method = "POST";
  span.SpanContext.http.url = "http://stock/api";
  span.SpanContext.http.status_code = 503;
  span.SpanContext.db.type = "sql";
  span.SpanContext.db.instance = "shop";
  span.SpanContext.db.statement = "SELECT * FROM cart";
  span.duration = 25;
  // Has three decimals on purpose: the block prints two, so it reads 12.35.
  span.start = 12.345;
  span.outcome = "failure";
  span.SpanContext.destination.address = "db01";
  span.SpanContext.destination.port = 3306;
  span.SpanContext.destination.SpanService.resource = "mysql";
  return span;
}

TEST(AlertInformationTest, SpanDetailBlockWithAndWithoutOptionalLines) {
  const struct {
    const char* name;
    structs::Span span;
    // Leaves out the header, the blank line before the closing rule and the rule itself; the loop
    // adds them to each case.
    std::string body; // between the header and the closing rule
  } cases[] = {
      {"Full", fullSpan(),
       "Timestamp: 2023-11-14 22:13:20\nHostname: web01\nName: SELECT FROM cart\nType: db\nSubtype: mysql\n"
       "Action: query\nID: s1\nParent ID: tx1\nTransaction ID: tx1\n"
       "\nMethod: POST\nURL: http://stock/api\nStatus Code: 503\n"
       "\nDatabase Type: sql\nDatabase Instance: shop\nStatement: SELECT * FROM cart\n"
       "\nDuration: 25.00000ms\nStart: 12.35ms\nOutcome: failure\n"
       "\nDestination: db01:3306\nService Resource: mysql\n"},
      {"Bare",
       [] {
         // Everything not set here keeps its default, which shows what an almost empty span
         // prints: the timestamp reads 1970-01-01 00:00:00, and "Parent ID: " stays with nothing
         // after it, while the other empty fields lose their lines.
         structs::Span span;
         span.name = "work";
         span.type = "app";
         span.id = "s2";
         span.duration = 1.5;
         return span;
       }(),
       "Timestamp: 1970-01-01 00:00:00\nHostname: web01\nName: work\nType: app\nID: s2\nParent ID: \n"
       "\nDuration: 1.50000ms\n"},
      {"HttpWithoutStatusDbWithoutInstanceDestinationWithoutResource",
       [] {
         // Clears the secondary fields but keeps the HTTP method, the database statement and the
         // destination address. Each group must therefore still appear, without its optional line.
         structs::Span span = fullSpan();
         span.subtype.clear();
         span.transaction_id.clear();
         span.SpanContext.http.status_code = 0;
         span.SpanContext.db.instance.clear();
         span.SpanContext.destination.SpanService.resource.clear();
         // Zero drops the "Start" line; the duration line has no such condition.
         span.start = 0;
         span.outcome.clear();
         return span;
       }(),
       "Timestamp: 2023-11-14 22:13:20\nHostname: web01\nName: SELECT FROM cart\nType: db\n"
       "Action: query\nID: s1\nParent ID: tx1\n"
       "\nMethod: POST\nURL: http://stock/api\n"
       "\nDatabase Type: sql\nStatement: SELECT * FROM cart\n"
       "\nDuration: 25.00000ms\n"
       "\nDestination: db01:3306\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatSpanAlert(c.span, hostMetadata()),
              "Detail breakdown of last worst transaction\n" + kRule + "\n\n" + c.body + "\n" + kRule + "\n")
        << c.name;
  }
  // 17.9 lies just below 1.8 x 10 = 18, so "soft" gives "low" rather than "medium".
  const auto info = getSpanAlertInformation(fullSpan(), 10, 17.9, "soft", hostMetadata());
  EXPECT_EQ(
      info.description,
      "[db] SELECT FROM cart normally operates at 10.00000 milliseconds currently operating at 17.90000 "
      "milliseconds");
  EXPECT_EQ(info.severity, "low");
}

TEST(MetricMessageTest, SentencesInTheMetricsUnits) {
  // 1048576 bytes, the unit behind "MB" in these sentences, so 500 * mib must read 500.00 MB.
  const double mib = 1 << 20;
  // CPU rows are fractions scaled by the 4 cores passed below: 0.25 x 4 x 100 = 100.00% and 0.1 x
  // 4 x 100 = 40.00%. The disk row matches no known metric, so its label and both values stay
  // empty and just the fixed words remain.
  const struct {
    const char* channel;
    double average;
    double threshold;
    const char* sentence;
  } cases[] = {
      {"web_metricschannel_system.memory.actual.free", 500 * mib, 1000 * mib,
       "System available memory currently at 500.00 MB normally operates at 1000.00 MB"},
      {"web_metricschannel_system.cpu.total.norm.pct", 0.25, 0.1,
       "System total CPU usage currently at 100.00% of total system (4 cores) normally operates at 40.00% of "
       "total system (4 cores)"},
      {"web_metricschannel_system.process.cpu.total.norm.pct", 0.5, 0.125,
       "Application total CPU usage currently at 200.00% of total system (4 cores) normally operates at "
       "50.00% of "
       "total system (4 cores)"},
      {"web_metricschannel_system.memory.total", 2 * mib, mib,
       "System total memory currently at 2.00 MB normally operates at 1.00 MB"},
      {"web_metricschannel_memory.usage.total", 1.5 * mib, mib,
       "Application total memory usage currently at 1.50 MB normally operates at 1.00 MB"},
      {"web_metricschannel_disk.io", 5, 1, " currently at  normally operates at "},
  };
  for (const auto& c : cases) {
    const auto data = metricMessageOn(c.channel, c.average, c.threshold, 4);
    EXPECT_EQ(metricSentence(data), c.sentence) << c.channel;
    // A sentence begins with a space exactly when the label is empty, so the expected text also
    // tells whether IsEmpty should be set.
    EXPECT_EQ(data.IsEmpty, std::string_view(c.sentence).front() == ' ') << c.channel;
    EXPECT_EQ(data.RawAvgValue, c.average);
  }
  // FormatCPU reads the core count from the running machine, so the expected text asks for the
  // same count. The fraction 0 keeps the percentage at 0.00 whatever that count is.
  EXPECT_EQ(FormatCPU(0), "0.00% of total system (" + std::to_string(availableProcessors()) + " cores)");
}

} // namespace
} // namespace vantrel::apmalert
