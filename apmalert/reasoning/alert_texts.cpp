/*
 * Builds the severity word, the one-line description and the multi-line detail block of a
 * threshold alert. The two AlertInformation functions combine these for a transaction or a span,
 * sharing the description template and getSeverity, while each record kind has its own block
 * layout. Blocks are appended piece by piece to one string between a common header and footer. No
 * state is kept between calls.
 */
#include "reasoning/alert_texts.h"

#include <fmt/format.h>

#include <iterator>

#include "traces/trace_time.h"

namespace vantrel::apmalert {
namespace {

// The parentheses matter: with braces this would be a two-character string made from the codes 80
// and '=' instead of 80 signs.
const std::string kRule(80, '=');

// Works for any record with type and name members, which lets transactions and spans share one
// wording.
template <typename Record>
std::string description(const Record& record, double threshold, double average) {
  return fmt::format(
      "[{}] {} normally operates at {:.5f} milliseconds currently operating at {:.5f} milliseconds",
      record.type, record.name, threshold, average);
}

void appendHeader(std::string& out) {
  out += "Detail breakdown of last worst transaction\n";
  out += kRule;
  out += "\n\n";
}

void appendFooter(std::string& out) {
  out += '\n';
  out += kRule;
  out += '\n';
}

// Writes directly to the end of the string and adds the newline itself, so the formats passed in
// carry none.
template <typename... Args>
void line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
  out += '\n';
}

} // namespace

std::string getSeverity(std::string_view notificationType, double average, double threshold) {
  // The boundary counts as far: with a threshold of 100, an average of 180 is far and 179.99 is
  // not. A threshold of 0 makes any average from 0 up far.
  const bool far = average >= 1.8 * threshold;
  if (notificationType == "hard") return far ? "critical" : "high";
  return far ? "medium" : "low";
}

AlertInformation getAlertInformation(const structs::Transaction& transaction, double threshold,
                                     double average, std::string_view notificationType,
                                     const structs::Metadata& metadata) {
  // The braces fill description, rootCause and severity in field order. Note that getSeverity
  // takes the average before the threshold, the reverse of description; both are doubles, so the
  // compiler would not notice a swap.
  return {description(transaction, threshold, average), formatAlert(transaction, metadata),
          getSeverity(notificationType, average, threshold)};
}

AlertInformation getSpanAlertInformation(const structs::Span& span, double threshold, double average,
                                         std::string_view notificationType,
                                         const structs::Metadata& metadata) {
  return {description(span, threshold, average), formatSpanAlert(span, metadata),
          getSeverity(notificationType, average, threshold)};
}

std::string formatAlert(const structs::Transaction& transaction, const structs::Metadata& metadata) {
  std::string out;
  appendHeader(out);
  line(out, "Timestamp: {}", utcDateTimeFromMicros(transaction.timestamp));
  line(out, "Hostname: {}", metadata.system.hostname);
  line(out, "Name: {}", transaction.name);
  line(out, "Type: {}", transaction.type);
  line(out, "ID: {}", transaction.id);
  out += '\n';
  line(out, "Method: {}", transaction.context.request.method);
  line(out, "URL: {}", transaction.context.request.url.full);
  line(out, "Path: {}", transaction.context.request.url.pathname);
  out += '\n';
  line(out, "Duration: {:.5f}ms", transaction.duration);
  line(out, "Outcome: {}", transaction.outcome);
  line(out, "Result: {}", transaction.result);
  line(out, "Status Code: {}", transaction.context.response.status_code);
  appendFooter(out);
  return out;
}

std::string formatSpanAlert(const structs::Span& span, const structs::Metadata& metadata) {
  const auto& context = span.SpanContext;
  std::string out;
  appendHeader(out);
  line(out, "Timestamp: {}", utcDateTimeFromMicros(span.timestamp));
  line(out, "Hostname: {}", metadata.system.hostname);
  line(out, "Name: {}", span.name);
  line(out, "Type: {}", span.type);
  if (!span.subtype.empty()) line(out, "Subtype: {}", span.subtype);
  if (!span.action.empty()) line(out, "Action: {}", span.action);
  line(out, "ID: {}", span.id);
  line(out, "Parent ID: {}", span.parent_id);
  if (!span.transaction_id.empty()) line(out, "Transaction ID: {}", span.transaction_id);
  // The method decides for the whole HTTP group: when it is empty, a URL or status code that is
  // set is left out too.
  if (!context.http.method.empty()) {
    out += '\n';
    line(out, "Method: {}", context.http.method);
    line(out, "URL: {}", context.http.url);
    if (context.http.status_code > 0) line(out, "Status Code: {}", context.http.status_code);
  }
  // The statement is the key of the database group; type and instance alone print nothing.
  if (!context.db.statement.empty()) {
    out += '\n';
    line(out, "Database Type: {}", context.db.type);
    if (!context.db.instance.empty()) line(out, "Database Instance: {}", context.db.instance);
    line(out, "Statement: {}", context.db.statement);
  }
  out += '\n';
  line(out, "Duration: {:.5f}ms", span.duration);
  // An offset of exactly 0 is treated as not given, so the line is left out.
  if (span.start > 0) line(out, "Start: {:.2f}ms", span.start);
  if (!span.outcome.empty()) line(out, "Outcome: {}", span.outcome);
  // The port is printed whenever there is an address, even if it is 0; the resource line depends
  // on both the address and its own value.
  if (!context.destination.address.empty()) {
    out += '\n';
    line(out, "Destination: {}:{}", context.destination.address, context.destination.port);
    if (!context.destination.SpanService.resource.empty())
      line(out, "Service Resource: {}", context.destination.SpanService.resource);
  }
  appendFooter(out);
  return out;
}

} // namespace vantrel::apmalert
