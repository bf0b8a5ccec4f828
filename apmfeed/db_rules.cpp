#include "db_rules.h"

namespace vantrel::apmfeed {
namespace {

// An attribute's text, or nothing when it is absent or not text.
std::optional<std::string_view> textAttribute(const json::AnyMap& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end() || !found->second.is_string()) return std::nullopt;
  return std::string_view(found->second.get_ref<const std::string&>());
}

std::optional<std::string_view> textAttribute(
    const std::map<std::string, json::AnyText, std::less<>>& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end() || !found->second.isText) return std::nullopt;
  return std::string_view(found->second.text);
}

template <typename Attributes>
void readAttributesOf(DatabaseContext& db, const Attributes& attributes) {
  db.hasAttributes = !attributes.empty();
  db.attributeSystem = textAttribute(attributes, "db.system");
  db.attributeStatement = textAttribute(attributes, "db.statement");
}

} // namespace

void readAttributes(DatabaseContext& db, const json::AnyMap& attributes) {
  readAttributesOf(db, attributes);
}
void readAttributes(DatabaseContext& db,
                    const std::map<std::string, json::AnyText, std::less<>>& attributes) {
  readAttributesOf(db, attributes);
}

// A set system implies a database context with a non-empty member, so "the context has a
// member and its system is set" is just "its system is set".
std::string_view databaseSystemRule(const DatabaseContext& db) {
  if (!db.system.empty()) return db.system;
  if (!db.hasAttributes) return {};
  return db.attributeSystem.value_or(db.type);
}

std::string_view databaseStatementRule(const DatabaseContext& db) {
  if (!db.system.empty()) return db.system;
  if (!db.hasAttributes) return {};
  return db.attributeStatement.value_or(db.statement);
}

std::string_view databaseTypeRule(const DatabaseContext& db) {
  if (!db.hasAttributes) return {};
  return db.attributeSystem.value_or(db.type);
}

} // namespace vantrel::apmfeed
