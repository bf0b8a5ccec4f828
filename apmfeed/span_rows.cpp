#include "span_rows.h"

#include "db_rules.h"
#include "json/encode.h"
#include "record_kind.h"
#include "row_times.h"
#include "transaction_rows.h"

namespace vantrel::apmfeed {
namespace {

DatabaseContext databaseOf(const structs::Span& span) {
  const structs::DBSpanContext& db = span.SpanContext.db;
  return {db.system, db.statement, db.type};
}

} // namespace

std::string_view getTransactionSubType(const structs::Span& span) {
  const std::string_view type = span.type;
  const std::size_t firstDot = type.find('.');
  if (firstDot == std::string_view::npos) return span.subtype;
  const std::string_view rest = type.substr(firstDot + 1);
  return rest.substr(0, rest.find('.'));
}

std::string_view getSpanMethod(const structs::Span& span) {
  const structs::SpanContext& s = span.SpanContext;
  switch (recordKindOf(span.type)) {
    case RecordKind::kRequest:
      return s.request.method;
    case RecordKind::kExternal:
      return s.http.method;
    case RecordKind::kDb:
      return databaseSystemRule(databaseOf(span), span.otel.attributes);
    default:
      return {};
  }
}

std::string_view getSpanRequestEndpoint(const structs::Span& span) {
  const structs::SpanContext& s = span.SpanContext;
  switch (recordKindOf(span.type)) {
    case RecordKind::kRequest:
      return s.request.method;
    case RecordKind::kExternal:
      return s.http.method;
    case RecordKind::kDb:
      return databaseStatementRule(databaseOf(span), span.otel.attributes);
    case RecordKind::kPage:
      return s.page.url;
    default:
      return {};
  }
}

std::string_view getSpanAddress(const structs::Span& span) {
  const structs::SpanContext& s = span.SpanContext;
  switch (recordKindOf(span.type)) {
    case RecordKind::kRequest:
      return s.request.url.hostname;
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return s.destination.address;
    case RecordKind::kUnknown:
      return databaseTypeRule(databaseOf(span), span.otel.attributes);
    default:
      return {};
  }
}

std::int64_t getSpanPort(const structs::Span& span) {
  const structs::SpanContext& s = span.SpanContext;
  switch (recordKindOf(span.type)) {
    case RecordKind::kRequest:
      return portFromText(s.request.url.port);
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return s.destination.port;
    default:
      return 0;
  }
}

std::string_view getSpanResource(const structs::Span& span) {
  switch (recordKindOf(span.type)) {
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return span.SpanContext.destination.SpanService.resource;
    default:
      return {};
  }
}

std::int64_t getSpanResponseStatusCode(const structs::Span& span) {
  switch (recordKindOf(span.type)) {
    case RecordKind::kRequest:
      return span.SpanContext.response.status_code;
    case RecordKind::kExternal:
      return span.SpanContext.http.status_code;
    default:
      return 0;
  }
}

std::string getSpanRequestHeaders(const structs::Span& span) {
  if (span.type != "request") return {};
  return json::encodeJson(span.SpanContext.request.headers);
}

std::string getSpanResponseHeader(const structs::Span& span) {
  if (span.type != "request") return {};
  return json::encodeJson(span.SpanContext.response.headers);
}

void addSpanInfo(structs::MonitorFeed& row, const structs::Span& span, const DataStore& transactionNames) {
  const std::int64_t time = span.GetTimestamp();
  const std::int64_t duration = truncateToInt64(span.duration);
  row.start_date = toDate(time);
  row.start_time = toInstant(time);
  row.end_time = toInstantPlusDuration(time, duration);
  row.duration = duration;

  row.event = "SPAN";
  row.transaction_name = span.name;
  row.transaction_id = span.id;
  row.transaction_parent_id = span.parent_id;
  if (auto parentName = transactionNames.Get(span.parent_id))
    row.transaction_parent_name = std::move(*parentName);

  row.transaction_type = getTransactionType(span.type);
  row.transaction_sub_type = getTransactionSubType(span);

  row.method = getSpanMethod(span);
  row.request_endpoint = getSpanRequestEndpoint(span);
  row.request_header = getSpanRequestHeaders(span);
  row.address = getSpanAddress(span);
  row.port = getSpanPort(span);
  row.resource = getSpanResource(span);
  row.response_header = getSpanResponseHeader(span);
  row.response_status_code = getSpanResponseStatusCode(span);
  if (span.type == "request") row.remote_address = span.SpanContext.request.socket.remote_address;
}

} // namespace vantrel::apmfeed
