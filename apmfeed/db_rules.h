#pragma once
// The database rules that transaction and span rows share: which text stands for a database's
// system, statement and type, from the record's database context and its OpenTelemetry
// attributes. The views point into the record they were taken from.

#include <string_view>

#include "json/record.h"

namespace vantrel::apmfeed {

struct DatabaseContext {
  std::string_view system;
  std::string_view statement;
  std::string_view type;
};

// Rule A: the context's system when set; else, with attributes, "db.system" when it is text and
// otherwise the context's type; without attributes, empty.
std::string_view databaseSystemRule(const DatabaseContext& db, const json::AnyMap& attributes);
// Rule B: the context's system when set; else, with attributes, "db.statement" when it is text
// and otherwise the context's statement; without attributes, empty.
std::string_view databaseStatementRule(const DatabaseContext& db, const json::AnyMap& attributes);
// Rule C: with attributes, "db.system" when it is text and otherwise the context's type; without
// attributes, empty.
std::string_view databaseTypeRule(const DatabaseContext& db, const json::AnyMap& attributes);

} // namespace vantrel::apmfeed
