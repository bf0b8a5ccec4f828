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
//
// Each rule reads a record in either of its two forms: the full record (structs/) and the feed
// record that the feeds decode (feed_records.h); both read the same members alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db_rules.h"
#include "feed_records.h"
#include "json/any_parts.h"
#include "record_kind.h"
#include "structs/feed.h"
#include "structs/span.h"
#include "structs/transaction.h"

namespace vantrel::apmfeed {

// What the rules read of one record; the views point into that record.
struct RuleFields {
  RecordKind kind;
  bool exactlyRequest; // the whole type is "request"
  std::string_view requestMethod;
  std::string_view requestHostname;
  std::string_view requestPort;
  std::string_view remoteAddress;
  std::int64_t responseStatusCode;
  std::string_view httpMethod;
  std::int64_t httpStatusCode;
  std::string_view pageUrl;
  std::string_view destinationAddress;
  std::int64_t destinationPort;
  DatabaseContext database;
};

// For structs::Transaction, structs::Span, feedrecords::Transaction and feedrecords::Span.
template <typename Record>
RuleFields ruleFieldsOf(const Record& record);

std::string_view methodRule(const RuleFields& fields);
std::string_view requestEndpointRule(const RuleFields& fields);
std::string_view addressRule(const RuleFields& fields);
std::int64_t portRule(const RuleFields& fields);
std::int64_t responseStatusCodeRule(const RuleFields& fields);

// The request and response headers of a record as compact JSON ("null" when absent or null, "{}"
// when present but empty, members in ascending order) for the whole type "request"; empty text for
// every other type. Written into `out`, whose storage is kept.
template <typename Record>
void requestHeadersRule(std::string& out, const Record& record);
template <typename Record>
void responseHeaderRule(std::string& out, const Record& record);

// Sets the row fields above, the headers and the remote address.
template <typename Record>
void fillRuleFields(structs::MonitorFeed& row, const Record& record);

// Sets the row's start date, start and end times and duration from a record's time stamp
// (microseconds) and duration (milliseconds, truncated to whole ones).
void fillRowTimes(structs::MonitorFeed& row, std::int64_t timestamp, double duration);

// A URL port text read as a decimal integer; 0 when it is not one.
std::int64_t portFromText(std::string_view port);

#define VANTREL_RULE_RECORD(Record)                                     \
  extern template RuleFields ruleFieldsOf(const Record&);               \
  extern template void requestHeadersRule(std::string&, const Record&); \
  extern template void responseHeaderRule(std::string&, const Record&); \
  extern template void fillRuleFields(structs::MonitorFeed&, const Record&);
VANTREL_RULE_RECORD(structs::Transaction)
VANTREL_RULE_RECORD(structs::Span)
VANTREL_RULE_RECORD(feedrecords::Transaction)
VANTREL_RULE_RECORD(feedrecords::Span)
#undef VANTREL_RULE_RECORD

} // namespace vantrel::apmfeed
