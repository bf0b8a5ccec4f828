#pragma once
// Monitor rows from spans: the field rules by span kind, read from the span's "SpanContext".

#include <cstdint>
#include <string>
#include <string_view>

#include "feed_records.h"
#include "structs/data_store.h"
#include "structs/feed.h"
#include "structs/span.h"

namespace vantrel::apmfeed {

// Completes a row whose batch fields are filled. The parent's name comes from
// `transactionNames` (empty when it holds none for the span's "parent_id"). The feeds build rows
// from feed records; a full record gives the same row.
void addSpanInfo(structs::MonitorFeed& row, const feedrecords::Span& span, const DataStore& transactionNames);
void addSpanInfo(structs::MonitorFeed& row, const structs::Span& span, const DataStore& transactionNames);

// The second part of a dotted type with at least two parts, else the span's "subtype".
std::string_view getTransactionSubType(const structs::Span& span);

// Row fields by kind (the rules of field_rules.h, and the resource); the views point into `span`.
std::string_view getSpanMethod(const structs::Span& span);
std::string_view getSpanRequestEndpoint(const structs::Span& span);
std::string_view getSpanAddress(const structs::Span& span);
std::int64_t getSpanPort(const structs::Span& span);
std::string_view getSpanResource(const structs::Span& span);
std::int64_t getSpanResponseStatusCode(const structs::Span& span);
// The request and response headers as compact JSON ("null" when absent or null, "{}" when
// present but empty), for the type "request" exactly; empty text for every other type.
std::string getSpanRequestHeaders(const structs::Span& span);
std::string getSpanResponseHeader(const structs::Span& span);

} // namespace vantrel::apmfeed
