#pragma once
// The kinds of transaction and span types that select the field rules of a monitor row.

#include <string_view>

#include "row_times.h"

namespace vantrel::apmfeed {

enum class RecordKind { kRequest, kExternal, kDb, kPage, kUnknown, kOther };

// The kind of a whole dotted type, compared exactly: "request", "external", "db", "unknown";
// "page-load", "page-exit", "route-change" and "user-interaction" are the page kinds.
inline RecordKind recordKindOf(std::string_view type) {
  const std::string_view kind = getTransactionType(type);
  if (kind == "request") return RecordKind::kRequest;
  if (kind == "external") return RecordKind::kExternal;
  if (kind == "db") return RecordKind::kDb;
  if (kind == "unknown") return RecordKind::kUnknown;
  if (kind == "page-load" || kind == "page-exit" || kind == "route-change" || kind == "user-interaction")
    return RecordKind::kPage;
  return RecordKind::kOther;
}

} // namespace vantrel::apmfeed
