#pragma once
// The field rules that transaction and span rows share. A transaction's "context" and a span's
// "SpanContext" hold the fields the rules read under the same names, so both records are seen
// through one view, RuleFields, and one set of rules decides each row field by record kind:
//
//   field               request            external       db                 page       unknown
//   method              request.method     http.method    database system    -          -
//   request_endpoint    request.method     http.method    database statement page.url   -
//   address             request hostname   destination    destination        -          database type
//   port                request URL port   destination    destination        0          0
//   response status     response status    http status    0                  0          0
//
// The headers and the remote address are filled only for the whole type "request".

#include <cstdint>
#include <string>
#include <string_view>

#include "db_rules.h"
#include "record_kind.h"
#include "structs/context.h"
#include "structs/feed.h"
#include "structs/span.h"
#include "structs/transaction.h"

namespace vantrel::apmfeed {

// What the rules read of one record; the views and references point into that record.
struct RuleFields {
  RecordKind kind;
  bool exactlyRequest; // the whole type is "request"
  const structs::ContextRequest& request;
  const structs::ContextResponse& response;
  std::string_view httpMethod;
  std::int64_t httpStatusCode;
  std::string_view pageUrl;
  std::string_view destinationAddress;
  std::int64_t destinationPort;
  DatabaseContext database;
  const json::AnyMap& otelAttributes;
};

RuleFields ruleFieldsOf(const structs::Transaction& transaction);
RuleFields ruleFieldsOf(const structs::Span& span);

std::string_view methodRule(const RuleFields& fields);
std::string_view requestEndpointRule(const RuleFields& fields);
std::string_view addressRule(const RuleFields& fields);
std::int64_t portRule(const RuleFields& fields);
std::int64_t responseStatusCodeRule(const RuleFields& fields);
// The request and response headers as compact JSON ("null" when absent or null, "{}" when
// present but empty) for the whole type "request"; empty text for every other type.
std::string requestHeadersRule(const RuleFields& fields);
std::string responseHeaderRule(const RuleFields& fields);

// Sets the row fields above and the remote address.
void fillRuleFields(structs::MonitorFeed& row, const RuleFields& fields);

// Sets the row's start date, start and end times and duration from a record's time stamp
// (microseconds) and duration (milliseconds, truncated to whole ones).
void fillRowTimes(structs::MonitorFeed& row, std::int64_t timestamp, double duration);

// A URL port text read as a decimal integer; 0 when it is not one.
std::int64_t portFromText(std::string_view port);

} // namespace vantrel::apmfeed
