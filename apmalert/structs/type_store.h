#pragma once
// TypeStore: a text-to-text map with its own read/write lock, safe from any thread. The alert
// dispatch keeps one parent-child type per channel name in it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/mutex.h"

namespace vantrel::apmalert {

class TypeStore {
 public:
  // Replaces the entry of `key`.
  void Set(std::string_view key, std::string_view value);
  // The entry of `key`, or nullopt when there is none.
  std::optional<std::string> Get(std::string_view key) const;

 private:
  mutable SharedMutex mu_;
  std::map<std::string, std::string, std::less<>> items_ GUARDED_BY(mu_);
};

} // namespace vantrel::apmalert
