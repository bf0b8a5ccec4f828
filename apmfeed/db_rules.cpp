#include "db_rules.h"

namespace vantrel::apmfeed {
namespace {

// An attribute's text, or nothing when it is absent or not text.
const std::string* textAttribute(const json::AnyMap& attributes, std::string_view name) {
  const auto found = attributes.find(std::string(name));
  if (found == attributes.end() || !found->second.is_string()) return nullptr;
  return &found->second.get_ref<const std::string&>();
}

std::string_view attributeOr(const json::AnyMap& attributes, std::string_view name,
                             std::string_view fallback) {
  const std::string* text = textAttribute(attributes, name);
  return text ? std::string_view(*text) : fallback;
}

} // namespace

// A set system implies a database context with a non-empty member, so "the context has a
// member and its system is set" is just "its system is set".
std::string_view databaseSystemRule(const DatabaseContext& db, const json::AnyMap& attributes) {
  if (!db.system.empty()) return db.system;
  if (attributes.empty()) return {};
  return attributeOr(attributes, "db.system", db.type);
}

std::string_view databaseStatementRule(const DatabaseContext& db, const json::AnyMap& attributes) {
  if (!db.system.empty()) return db.system;
  if (attributes.empty()) return {};
  return attributeOr(attributes, "db.statement", db.statement);
}

std::string_view databaseTypeRule(const DatabaseContext& db, const json::AnyMap& attributes) {
  if (attributes.empty()) return {};
  return attributeOr(attributes, "db.system", db.type);
}

} // namespace vantrel::apmfeed
