/*
 * Renders traces in two forms: a JSON table with a row per transaction and span, and an HTML table
 * that draws one trace as bars along its transaction's duration. The JSON form fails as a whole on
 * a duration that is not finite, while the HTML form sets an undefined share to 0 and cannot fail
 * that way. Both put the transaction first and its spans after it in stored order.
 */
#include "traces/trace_table.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "json/indent.h"
#include "json/writer.h"
#include "traces/html_escape.h"
#include "traces/trace_time.h"

namespace vantrel::apmalert {
namespace {

constexpr std::string_view kTransactionBarColor = "#428f86";
constexpr std::string_view kSpanBarColor = "#06bda7";

// The six cells must keep the order of the "headers" and "type" lists in
// ConvertTransactionCacheToTable, since the columns are matched by position alone. Callers check
// that the duration is finite before they start a row.
void writeRow(json::JsonWriter& writer, std::int64_t timestamp, std::string_view transactionId,
              std::string_view spanId, std::string_view type, std::string_view name, double duration) {
  writer.beginArray();
  writer.string(utcDateTimeFromMicros(timestamp));
  writer.string(transactionId);
  writer.string(spanId);
  writer.string(type);
  writer.string(name);
  writer.number(duration);
  writer.endArray();
}

// A share of the transaction's duration in percent; 0 where it is undefined (a transaction that
// lasted 0 ms), so that no NaN or infinity reaches the mail.
double percentOf(double part, double total) {
  if (total == 0) return 0;
  const double share = part / total * 100;
  // Catches a part or total that is not finite, and a quotient that overflows.
  return std::isfinite(share) ? share : 0;
}

// Draws one bar as three cells: a gap of `left` percent, the coloured part of `width` percent and
// the rest. The name is escaped here, so callers pass it raw; escaping it earlier would show the
// character references as text. The color goes in as it is and comes from the constants above.
void appendBar(std::string& out, std::string_view name, double duration, double left, double width,
               std::string_view color) {
  double rest = 100 - left - width;
  // A span may end after its transaction: with left 80 and width 40 the rest would be -20, which
  // is no valid cell width.
  if (rest < 0) rest = 0;
  fmt::format_to(
      std::back_inserter(out),
      "\n\t\t\t\t\t\t\t<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "border=\"0\" style=\"margin-top: 3px;\">"
      "\n\t\t\t\t\t\t\t\t<tr>"
      "\n\t\t\t\t\t\t\t\t\t<td width=\"180\" style=\"font-size: 11px; color: #fff; word-break: "
      "break-all;\">{}</td>"
      "\n\t\t\t\t\t\t\t\t\t<td>"
      "\n\t\t\t\t\t\t\t\t\t\t<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" "
      "cellpadding=\"0\" border=\"0\" style=\"background: #333; border-radius: 3px; height: 12px;\">"
      "\n\t\t\t\t\t\t\t\t\t\t\t<tr>"
      "\n\t\t\t\t\t\t\t\t\t\t\t\t<td width=\"{:.2f}%\"></td>"
      "\n\t\t\t\t\t\t\t\t\t\t\t\t<td width=\"{:.2f}%\" style=\"background: {}; font-size: 10px; "
      "color: #fff; text-align: right; padding-right: 2px; font-weight: bold;\">{:.3f}ms</td>"
      "\n\t\t\t\t\t\t\t\t\t\t\t\t<td width=\"{:.2f}%\"></td>"
      "\n\t\t\t\t\t\t\t\t\t\t\t</tr>"
      "\n\t\t\t\t\t\t\t\t\t\t</table>"
      "\n\t\t\t\t\t\t\t\t\t</td>"
      "\n\t\t\t\t\t\t\t\t</tr>"
      "\n\t\t\t\t\t\t\t</table>",
      htmlEscape(name), left, width, color, duration, rest);
}

} // namespace

// Writes compact JSON first and indents it at the end, because indentJson expects its input
// without blanks between tokens.
Result<std::string> ConvertTransactionCacheToTable(const std::vector<TransactionCache>& traces) {
  std::string compact;
  json::JsonWriter writer(compact);
  writer.beginObject();
  writer.key("headers");
  writer.beginArray();
  for (std::string_view header :
       {"Timestamp", "Transaction Id", " Span Id", "Transaction Type", "Name", "Duration"})
    writer.string(header);
  writer.endArray();
  writer.key("type");
  writer.beginArray();
  for (std::string_view type : {"date", "string", "string", "string", "string", "float"}) writer.string(type);
  writer.endArray();
  writer.key("formatting");
  writer.beginObject();
  writer.key("last_row_color");
  writer.string("");
  writer.endObject();
  writer.key("data");
  writer.beginArray();
  for (const auto& trace : traces) {
    const auto& transaction = trace.Transaction;
    // JSON has no form for NaN or infinity. Checking before the row is begun and returning at once
    // means that a caller gets the complete table or an error, not a part of it.
    if (!std::isfinite(transaction.duration))
      return Error("failed to marshal table output: json: unsupported value: " +
                   fmt::format("{}", transaction.duration));
    // A transaction's row leaves the span id empty, which tells it apart from the span rows that
    // follow.
    writeRow(writer, transaction.timestamp, transaction.id, "", transaction.type, transaction.name,
             transaction.duration);
    for (const auto& span : trace.Spans) {
      if (!std::isfinite(span.duration))
        return Error("failed to marshal table output: json: unsupported value: " +
                     fmt::format("{}", span.duration));
      writeRow(writer, span.timestamp, span.parent_id, span.id, span.type, span.name, span.duration);
    }
  }
  writer.endArray();
  writer.endObject();
  return json::indentJson(compact, "  ");
}

// The opening part leaves a table cell open, the bars are appended into it, and the closing part
// ends the open elements in reverse order. A change to the nesting at one end needs the matching
// change at the other.
std::string GetTraceHtmlTable(const TransactionCache& trace) {
  const auto& transaction = trace.Transaction;
  const double total = transaction.duration;
  std::string out;
  // An estimate that saves reallocations; longer names simply make the string grow.
  out.reserve(4096 + trace.Spans.size() * 1200);
  fmt::format_to(
      std::back_inserter(out),
      "<table role=\"presentation\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" width=\"100%\" "
      "style=\"border-radius: 5px; font-family: 'Ubuntu', Arial, Helvetica, sans-serif; color: #fff;\">"
      "\n\t\t<tr><td colspan=\"3\" height=\"10\"></td></tr>"
      "\n\t\t<tr>"
      "\n\t\t\t<td colspan=\"3\">"
      "\n\t\t\t\t<table role=\"presentation\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
      "width=\"100%\" style=\"background: #1e1e1e; border-radius: 4px; margin-bottom: 10px; font-size: "
      "14px;\">"
      "\n\t\t\t\t\t<tr>"
      "\n\t\t\t\t\t\t<td style=\"padding: 10px 15px;\">"
      "\n\t\t\t\t\t\t\t<div style=\"font-weight: bold; font-size: 14px; color: #fff;\">{}</div>"
      "\n\t\t\t\t\t\t\t<div style=\"font-size: 11px; color: #c9d1d9;\">Transaction ID: <span "
      "style=\"color: #aaa;\">{}</span></div>"
      "\n\t\t\t\t\t\t\t<div style=\"font-size: 11px; color: #c9d1d9; margin-bottom: 5px;\">Timestamp: "
      "<span style=\"color: #aaa;\">{}</span></div>",
      htmlEscape(transaction.name), htmlEscape(transaction.id),
      htmlEscape(ConvertUnixToUTC(transaction.timestamp)));
  // The transaction is the scale for its spans, so its own bar starts at 0 and fills all 100
  // percent.
  appendBar(out, transaction.name, total, 0, 100, kTransactionBarColor);
  for (const auto& span : trace.Spans) {
    // Time stamps are microseconds, durations milliseconds.
    const double offsetMs = static_cast<double>(span.timestamp - transaction.timestamp) / 1000;
    // In a transaction of 12 ms, a span that starts 3000 microseconds in and lasts 6 ms has an
    // offset of 3 ms, so left is 25, width is 50 and the rest is 25.
    appendBar(out, span.name, span.duration, percentOf(offsetMs, total), percentOf(span.duration, total),
              kSpanBarColor);
  }
  out +=
      "\n\t\t\t\t\t\t</td>"
      "\n\t\t\t\t\t</tr>"
      "\n\t\t\t\t</table>"
      "\n\t\t\t</td>"
      "\n\t\t</tr>"
      "\n</table>";
  return out;
}

} // namespace vantrel::apmalert
