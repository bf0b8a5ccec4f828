/*
 * Checks both trace renderings against fixed expectations: the JSON text table against a literal,
 * the HTML table against a stored markup file. cartTrace, built with makeSpan, is the common
 * sample, while the bar test builds its own traces and reads the widths back out of the markup
 * through barCells. Timestamps count microseconds and durations milliseconds, so mixing up the two
 * units shows as wrong bar widths.
 */
#include "traces/trace_table.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "support/temp_dir.h"

namespace vantrel::apmalert {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vantrel::testing::readFile;

structs::Span makeSpan(std::string id, std::string name, std::int64_t timestamp, double duration) {
  structs::Span span;
  span.trace_id = "trace-1";
  span.parent_id = "tx1";
  span.id = std::move(id);
  span.name = std::move(name);
  span.type = "db.mysql";
  span.timestamp = timestamp;
  span.duration = duration;
  return span;
}

// The first span starts 50 ms into the 200 ms transaction. The second starts a full second after
// the transaction began, which moves its text timestamp on to 22:13:21.
TransactionCache cartTrace() {
  TransactionCache trace;
  trace.Transaction.timestamp = 1700000000000000;
  trace.Transaction.id = "tx1";
  trace.Transaction.type = "request";
  trace.Transaction.name = "GET /cart";
  trace.Transaction.duration = 200;
  trace.Spans.push_back(makeSpan("s1", "SELECT <cart>", 1700000000050000, 25));
  trace.Spans.push_back(makeSpan("s2", "GET stock", 1700000001000000, 12.5));
  return trace;
}

TEST(ConvertTransactionCacheToTableTest, TransactionRowThenSpanRowsIndented) {
  auto table = ConvertTransactionCacheToTable({cartTrace()});
  ASSERT_TRUE(table.ok()) << table.error().message();
  // The whole text is compared, so this also fixes the key order, the leading blank in " Span Id",
  // the escaped angle brackets and whole durations printed without a decimal point.
  EXPECT_EQ(*table, R"({
  "headers": [
    "Timestamp",
    "Transaction Id",
    " Span Id",
    "Transaction Type",
    "Name",
    "Duration"
  ],
  "type": [
    "date",
    "string",
    "string",
    "string",
    "string",
    "float"
  ],
  "formatting": {
    "last_row_color": ""
  },
  "data": [
    [
      "2023-11-14 22:13:20",
      "tx1",
      "",
      "request",
      "GET /cart",
      200
    ],
    [
      "2023-11-14 22:13:20",
      "tx1",
      "s1",
      "db.mysql",
      "SELECT \u003ccart\u003e",
      25
    ],
    [
      "2023-11-14 22:13:21",
      "tx1",
      "s2",
      "db.mysql",
      "GET stock",
      12.5
    ]
  ]
})");
}

TEST(ConvertTransactionCacheToTableTest, NoTracesGiveAnEmptyDataList) {
  auto table = ConvertTransactionCacheToTable({});
  ASSERT_TRUE(table.ok());
  EXPECT_THAT(*table, HasSubstr("\"last_row_color\": \"\"\n  },\n  \"data\": []\n}"));
}

TEST(ConvertTransactionCacheToTableTest, DurationThatJsonCannotHoldFails) {
  TransactionCache trace = cartTrace();
  // One such span is enough to fail the whole table, not just its own row.
  trace.Spans[1].duration = std::numeric_limits<double>::infinity();
  auto table = ConvertTransactionCacheToTable({trace});
  ASSERT_FALSE(table.ok());
  EXPECT_THAT(table.error().message(), HasSubstr("failed to marshal table output: "));
}

TEST(GetTraceHtmlTableTest, MatchesTheExpectedMarkup) {
  const std::string expected =
      readFile(vantrel::testing::sourceDir() / "apmalert/traces/testdata/trace_table.html");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(GetTraceHtmlTable(cartTrace()), expected);
}

// The three cells of each bar's track: left, width and rest, in bar order.
std::vector<std::string> barCells(const std::string& html) {
  // Negative, nan and inf widths match too, so a bad width turns up in the list as a wrong value
  // instead of silently shortening it.
  static const std::regex cell(R"re(<td width="(-?[0-9.]+%|nan%|inf%|-inf%)")re");
  std::vector<std::string> widths;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it)
    widths.push_back((*it)[1]);
  return widths;
}

TEST(GetTraceHtmlTableTest, BarsArePlacedByOffsetAndSizedByDuration) {
  // An offset of 50'000 microseconds is 50 ms, 25% of a 200 ms transaction; a duration of 25 takes
  // 12.5% and leaves 62.5%. In RunsPastTheEnd, 75% and 50% already exceed the track, so the rest
  // is held at 0.
  const struct {
    const char* name;
    double total;
    std::int64_t offsetMicros;
    double duration;
    std::vector<std::string> spanCells; // left, width, rest
  } cases[] = {
      {"InsideTheTransaction", 200, 50'000, 25, {"25.00%", "12.50%", "62.50%"}},
      {"RunsPastTheEnd", 200, 150'000, 100, {"75.00%", "50.00%", "0.00%"}},
      {"StartsWithTheTransaction", 80, 0, 80, {"0.00%", "100.00%", "0.00%"}},
      {"TransactionOfZeroDuration", 0, 1'000, 5, {"0.00%", "0.00%", "100.00%"}},
  };
  for (const auto& c : cases) {
    TransactionCache trace;
    trace.Transaction.timestamp = 1700000000000000;
    trace.Transaction.duration = c.total;
    trace.Spans.push_back(makeSpan("s", "span", trace.Transaction.timestamp + c.offsetMicros, c.duration));
    const std::string html = GetTraceHtmlTable(trace);
    const auto cells = barCells(html);
    // Two bars of three cells each. Any other count ends the test, because the slices below rely
    // on it.
    ASSERT_EQ(cells.size(), 6u) << c.name;
    EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + 3),
              (std::vector<std::string>{"0.00%", "100.00%", "0.00%"}))
        << c.name;
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 3, cells.end()), c.spanCells) << c.name;
    // A division by the transaction duration of 0 could print these. The search covers the whole
    // markup, so names used here must contain neither text.
    EXPECT_THAT(html, Not(HasSubstr("nan"))) << c.name;
    EXPECT_THAT(html, Not(HasSubstr("inf"))) << c.name;
  }
}

TEST(GetTraceHtmlTableTest, OutsideNamesCannotAddMarkup) {
  TransactionCache trace = cartTrace();
  trace.Transaction.name = "<script>alert(1)</script>";
  trace.Transaction.id = "\"><img src=x>";
  const std::string html = GetTraceHtmlTable(trace);
  EXPECT_THAT(html, Not(HasSubstr("<script>")));
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  // The escaped name has to be present as well, since dropping it would also satisfy the checks
  // above.
  EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(html, HasSubstr("SELECT &lt;cart&gt;"));
}

} // namespace
} // namespace vantrel::apmalert
