/*
 * Copies text in under an exclusive lock and out under a shared one, so a later Set cannot change
 * a value already returned.
 */
#include "structs/type_store.h"

namespace vantrel::apmalert {

void TypeStore::Set(std::string_view key, std::string_view value) {
  WriterLock lock(mu_);
  items_.insert_or_assign(std::string(key), std::string(value));
}

std::optional<std::string> TypeStore::Get(std::string_view key) const {
  ReaderLock lock(mu_);
  auto found = items_.find(key);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

} // namespace vantrel::apmalert
