/*
 * Fills a monitor row from a span and offers single field rules as separate functions. The work
 * sits in templates, so feed records and full spans run through the same code; the two public
 * overloads only fix the record type. The caller owns the row, and the store of transaction names
 * is only asked for the parent's name.
 */
#include "span_rows.h"

#include "field_rules.h"
#include "row_times.h"

namespace vantrel::apmfeed {
namespace {

template <typename Span>
std::string_view subTypeOf(const Span& span) {
  const std::string_view type = span.type;
  const std::size_t firstDot = type.find('.');
  if (firstDot == std::string_view::npos) return span.subtype;
  // "db.mysql.query" leaves "mysql.query", cut at its next dot to "mysql"; with no further dot,
  // find gives npos and substr keeps the whole rest. "app." gives empty text, not the span's
  // subtype.
  const std::string_view rest = type.substr(firstDot + 1);
  return rest.substr(0, rest.find('.'));
}

template <typename Span>
std::string_view resourceOf(const Span& span) {
  switch (recordKindOf(span.type)) {
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return span.SpanContext.destination.SpanService.resource;
    // Other kinds give empty text even when their destination names a resource.
    default:
      return {};
  }
}

template <typename Span>
void fillSpanRow(structs::MonitorFeed& row, const Span& span, const DataStore& transactionNames) {
  fillRowTimes(row, span.GetTimestamp(), span.duration);

  row.event = "SPAN";
  row.transaction_name = span.name;
  row.transaction_id = span.id;
  row.transaction_parent_id = span.parent_id;
  // Written only when the store gives a name; otherwise the field keeps what the row already held,
  // so an empty result relies on a fresh row.
  if (auto parentName = transactionNames.Get(span.parent_id))
    row.transaction_parent_name = std::move(*parentName);

  row.transaction_type = getTransactionType(span.type);
  row.transaction_sub_type = subTypeOf(span);

  fillRuleFields(row, span);
  row.resource = resourceOf(span);
}

} // namespace

std::string_view getTransactionSubType(const structs::Span& span) {
  return subTypeOf(span);
}

std::string_view getSpanMethod(const structs::Span& span) {
  // The rule fields are a temporary that ends with this statement, so the returned view must point
  // at the span's own text.
  return methodRule(ruleFieldsOf(span));
}
std::string_view getSpanRequestEndpoint(const structs::Span& span) {
  return requestEndpointRule(ruleFieldsOf(span));
}
std::string_view getSpanAddress(const structs::Span& span) {
  return addressRule(ruleFieldsOf(span));
}
std::int64_t getSpanPort(const structs::Span& span) {
  return portRule(ruleFieldsOf(span));
}
std::int64_t getSpanResponseStatusCode(const structs::Span& span) {
  return responseStatusCodeRule(ruleFieldsOf(span));
}
std::string getSpanRequestHeaders(const structs::Span& span) {
  std::string text;
  requestHeadersRule(text, span);
  return text;
}
std::string getSpanResponseHeader(const structs::Span& span) {
  std::string text;
  responseHeaderRule(text, span);
  return text;
}
std::string_view getSpanResource(const structs::Span& span) {
  return resourceOf(span);
}

void addSpanInfo(structs::MonitorFeed& row, const feedrecords::Span& span,
                 const DataStore& transactionNames) {
  fillSpanRow(row, span, transactionNames);
}
void addSpanInfo(structs::MonitorFeed& row, const structs::Span& span, const DataStore& transactionNames) {
  fillSpanRow(row, span, transactionNames);
}

} // namespace vantrel::apmfeed
