/*
 * Works out the monitor row values that transactions and spans derive alike. ruleFieldsOf brings
 * either record into one RuleFields, the rules pick their values from it, mostly by record kind,
 * and fillRuleFields writes the results into the row; fillRowTimes sets the times separately. A
 * kind without a source for a value gives empty text or 0. The database views point into the
 * record, so it must outlive the RuleFields.
 */
#include "field_rules.h"

#include "json/encode.h"
#include "row_times.h"
#include "util/parse_text.h"

namespace vantrel::apmfeed {
namespace {

// Absent (or null) headers are written as null; present ones as an object, even an empty one.
std::string headersText(const std::optional<json::AnyMap>& headers) {
  if (!headers) return "null";
  if (headers->empty()) return "{}"; // the record encoding would write null for an empty map
  return json::encodeJson(*headers);
}

// A transaction's "context" and a span's "SpanContext" name these fields alike.
template <typename Record, typename Context>
RuleFields fieldsOf(const Record& record, const Context& c) {
  return {.kind = recordKindOf(record.type),
          .exactlyRequest = record.type == "request",
          .request = c.request,
          .response = c.response,
          .httpMethod = c.http.method,
          .httpStatusCode = c.http.status_code,
          .pageUrl = c.page.url,
          .destinationAddress = c.destination.address,
          .destinationPort = c.destination.port,
          .database = {c.db.system, c.db.statement, c.db.type},
          .otelAttributes = record.otel.attributes};
}

} // namespace

RuleFields ruleFieldsOf(const structs::Transaction& transaction) {
  return fieldsOf(transaction, transaction.context);
}

RuleFields ruleFieldsOf(const structs::Span& span) {
  return fieldsOf(span, span.SpanContext);
}

void fillRowTimes(structs::MonitorFeed& row, std::int64_t timestamp, double duration) {
  // End time and duration both use this whole number, so the two agree within a row.
  const std::int64_t milliseconds = truncateToInt64(duration);
  row.start_date = toDate(timestamp);
  row.start_time = toInstant(timestamp);
  row.end_time = toInstantPlusDuration(timestamp, milliseconds);
  row.duration = milliseconds;
}

std::int64_t portFromText(std::string_view port) {
  // Text that does not parse as a number gives 0, the same value portRule gives for kinds without
  // a port.
  return text::parseInt64(port).value_or(0);
}

std::string_view methodRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return f.request.method;
    case RecordKind::kExternal:
      return f.httpMethod;
    case RecordKind::kDb:
      // With no system in the context, a "db.system" attribute of "mysql" gives "mysql"; with no
      // attributes at all the result is empty, even if the context has a type.
      return databaseSystemRule(f.database, f.otelAttributes);
    default:
      return {};
  }
}

std::string_view requestEndpointRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kDb:
      return databaseStatementRule(f.database, f.otelAttributes);
    case RecordKind::kPage:
      return f.pageUrl;
    default:
      // Kinds without a method also land here and get empty text from methodRule.
      return methodRule(f); // requests and external calls repeat their method
  }
}

std::string_view addressRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return f.request.url.hostname;
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return f.destinationAddress;
    case RecordKind::kUnknown:
      // For an unknown kind the database type takes the address's place, and it stays empty when
      // the record has no attributes.
      return databaseTypeRule(f.database, f.otelAttributes);
    default:
      return {};
  }
}

std::int64_t portRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return portFromText(f.request.url.port);
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return f.destinationPort;
    default:
      return 0;
  }
}

std::int64_t responseStatusCodeRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return f.response.status_code;
    case RecordKind::kExternal:
      return f.httpStatusCode;
    default:
      return 0;
  }
}

std::string requestHeadersRule(const RuleFields& f) {
  // Keeps three cases apart: empty text for other types, "null" for a request without headers, and
  // an object for one that has them.
  if (!f.exactlyRequest) return {};
  return headersText(f.request.headers);
}

std::string responseHeaderRule(const RuleFields& f) {
  if (!f.exactlyRequest) return {};
  return headersText(f.response.headers);
}

void fillRuleFields(structs::MonitorFeed& row, const RuleFields& f) {
  row.method = methodRule(f);
  row.request_endpoint = requestEndpointRule(f);
  row.request_header = requestHeadersRule(f);
  row.address = addressRule(f);
  row.port = portRule(f);
  row.response_header = responseHeaderRule(f);
  row.response_status_code = responseStatusCodeRule(f);
  // For other types the field is left untouched, so the row must arrive already reset, as
  // buildFeed provides.
  if (f.exactlyRequest) row.remote_address = f.request.socket.remote_address;
}

} // namespace vantrel::apmfeed
