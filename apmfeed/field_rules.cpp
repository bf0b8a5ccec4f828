#include "field_rules.h"

#include "json/encode.h"
#include "row_times.h"
#include "util/parse_text.h"

namespace vantrel::apmfeed {
namespace {

// Absent (or null) headers are written as null; present ones as an object, even an empty one.
void assignHeadersText(std::string& out, const std::optional<json::AnyMap>& headers) {
  out.clear();
  if (!headers) {
    out = "null";
  } else if (headers->empty()) {
    out = "{}"; // the record encoding would write null for an empty map
  } else {
    json::appendJson(out, *headers);
  }
}

// The same text from the feed record's form, which holds it written.
void assignHeadersText(std::string& out, const std::optional<json::AnyObjectJson>& headers) {
  if (!headers) {
    out = "null";
  } else {
    out = headers->json;
  }
}

// A transaction's "context" or a span's "SpanContext": they name the fields alike.
template <typename Record>
const auto& contextOf(const Record& record) {
  if constexpr (requires { record.SpanContext; }) {
    return record.SpanContext;
  } else {
    return record.context;
  }
}

} // namespace

template <typename Record>
RuleFields ruleFieldsOf(const Record& record) {
  const auto& c = contextOf(record);
  RuleFields fields{.kind = recordKindOf(record.type),
                    .exactlyRequest = record.type == "request",
                    .requestMethod = c.request.method,
                    .requestHostname = c.request.url.hostname,
                    .requestPort = c.request.url.port,
                    .remoteAddress = c.request.socket.remote_address,
                    .responseStatusCode = c.response.status_code,
                    .httpMethod = c.http.method,
                    .httpStatusCode = c.http.status_code,
                    .pageUrl = c.page.url,
                    .destinationAddress = c.destination.address,
                    .destinationPort = c.destination.port,
                    .database = {}};
  fields.database.system = c.db.system;
  fields.database.statement = c.db.statement;
  fields.database.type = c.db.type;
  readAttributes(fields.database, record.otel.attributes);
  return fields;
}

template <typename Record>
void requestHeadersRule(std::string& out, const Record& record) {
  if (record.type != "request") {
    out.clear();
    return;
  }
  assignHeadersText(out, contextOf(record).request.headers);
}

template <typename Record>
void responseHeaderRule(std::string& out, const Record& record) {
  if (record.type != "request") {
    out.clear();
    return;
  }
  assignHeadersText(out, contextOf(record).response.headers);
}

template <typename Record>
void fillRuleFields(structs::MonitorFeed& row, const Record& record) {
  const RuleFields f = ruleFieldsOf(record);
  row.method = methodRule(f);
  row.request_endpoint = requestEndpointRule(f);
  requestHeadersRule(row.request_header, record);
  row.address = addressRule(f);
  row.port = portRule(f);
  responseHeaderRule(row.response_header, record);
  row.response_status_code = responseStatusCodeRule(f);
  if (f.exactlyRequest) row.remote_address = f.remoteAddress;
}

#define VANTREL_RULE_RECORD(Record)                              \
  template RuleFields ruleFieldsOf(const Record&);               \
  template void requestHeadersRule(std::string&, const Record&); \
  template void responseHeaderRule(std::string&, const Record&); \
  template void fillRuleFields(structs::MonitorFeed&, const Record&);
VANTREL_RULE_RECORD(structs::Transaction)
VANTREL_RULE_RECORD(structs::Span)
VANTREL_RULE_RECORD(feedrecords::Transaction)
VANTREL_RULE_RECORD(feedrecords::Span)
#undef VANTREL_RULE_RECORD

void fillRowTimes(structs::MonitorFeed& row, std::int64_t timestamp, double duration) {
  const std::int64_t milliseconds = truncateToInt64(duration);
  assignRowTimes(row.start_date, row.start_time, &row.end_time, timestamp, milliseconds);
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
      return f.requestMethod;
    case RecordKind::kExternal:
      return f.httpMethod;
    case RecordKind::kDb:
      return databaseSystemRule(f.database);
    default:
      return {};
  }
}

std::string_view requestEndpointRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kDb:
      return databaseStatementRule(f.database);
    case RecordKind::kPage:
      return f.pageUrl;
    default:
      return methodRule(f); // requests and external calls repeat their method
  }
}

std::string_view addressRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return f.requestHostname;
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return f.destinationAddress;
    case RecordKind::kUnknown:
      return databaseTypeRule(f.database);
    default:
      return {};
  }
}

std::int64_t portRule(const RuleFields& f) {
  switch (f.kind) {
    case RecordKind::kRequest:
      return portFromText(f.requestPort);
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
      return f.responseStatusCode;
    case RecordKind::kExternal:
      return f.httpStatusCode;
    default:
      return 0;
  }
}

} // namespace vantrel::apmfeed
