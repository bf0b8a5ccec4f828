#pragma once
// The database rules that transaction and span rows share: which text stands for a database's
// system, statement and type, from the record's database context and its OpenTelemetry
// attributes. The views point into the record they were taken from.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/any_parts.h"
#include "json/record.h"

namespace vantrel::apmfeed {

struct DatabaseContext {
  std::string_view system;
  std::string_view statement;
  std::string_view type;
  // The record's attributes: whether it has any, and their "db.system" and "db.statement" when
  // those are text.
  bool hasAttributes = false;
  std::optional<std::string_view> attributeSystem;
  std::optional<std::string_view> attributeStatement;
};

// Fills the attribute part of `db` from a full record's attributes or from a feed record's.
void readAttributes(DatabaseContext& db, const json::AnyMap& attributes);
void readAttributes(DatabaseContext& db, const std::map<std::string, json::AnyText, std::less<>>& attributes);

// Rule A: the context's system when set; else, with attributes, "db.system" when it is text and
// otherwise the context's type; without attributes, empty.
std::string_view databaseSystemRule(const DatabaseContext& db);
// Rule B: the context's system when set; else, with attributes, "db.statement" when it is text
// and otherwise the context's statement; without attributes, empty.
std::string_view databaseStatementRule(const DatabaseContext& db);
// Rule C: with attributes, "db.system" when it is text and otherwise the context's type; without
// attributes, empty.
std::string_view databaseTypeRule(const DatabaseContext& db);

} // namespace vantrel::apmfeed
