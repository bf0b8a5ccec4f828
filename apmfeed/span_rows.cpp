/*
 * Turns a decoded span into a monitor row. addSpanInfo sets times and identity first, then looks
 * up the parent's name, splits the type into kind and subtype, and fills the remaining fields
 * through the shared field rules. The single-field getters apply the same rules to the same view
 * of the span, and the resource is the one field decided here by record kind.
 */
#include "span_rows.h"

#include "field_rules.h"
#include "row_times.h"

namespace vantrel::apmfeed {

// A dot in the type wins over "subtype", even when nothing follows it: "db.mysql.query" leaves
// "mysql.query" after the first dot and gives "mysql", while "app." gives an empty text.
std::string_view getTransactionSubType(const structs::Span& span) {
  const std::string_view type = span.type;
  const std::size_t firstDot = type.find('.');
  if (firstDot == std::string_view::npos) return span.subtype;
  const std::string_view rest = type.substr(firstDot + 1);
  return rest.substr(0, rest.find('.'));
}

std::string_view getSpanMethod(const structs::Span& span) {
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
  return requestHeadersRule(ruleFieldsOf(span));
}
std::string getSpanResponseHeader(const structs::Span& span) {
  return responseHeaderRule(ruleFieldsOf(span));
}

// A resource is reported for external and db spans only; a request span that carries one still
// gets an empty text.
std::string_view getSpanResource(const structs::Span& span) {
  switch (recordKindOf(span.type)) {
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return span.SpanContext.destination.SpanService.resource;
    default:
      return {};
  }
}

void addSpanInfo(structs::MonitorFeed& row, const structs::Span& span, const DataStore& transactionNames) {
  fillRowTimes(row, span.GetTimestamp(), span.duration);

  row.event = "SPAN";
  row.transaction_name = span.name;
  row.transaction_id = span.id;
  row.transaction_parent_id = span.parent_id;
  // A parent that is unknown or past its lifetime leaves the field as the row came in. Get returns
  // its own copy, so moving from it does not touch the store.
  if (auto parentName = transactionNames.Get(span.parent_id))
    row.transaction_parent_name = std::move(*parentName);

  row.transaction_type = getTransactionType(span.type);
  row.transaction_sub_type = getTransactionSubType(span);

  fillRuleFields(row, ruleFieldsOf(span));
  row.resource = getSpanResource(span);
}

} // namespace vantrel::apmfeed
