#pragma once
// AtomicValue: a typed cell that one task replaces and others read, empty until first stored.
// Readers get a copy of the whole value, never a half-written one. Safe from any thread.

#include <optional>
#include <utility>

#include "util/mutex.h"

namespace vantrel {

template <typename T>
class AtomicValue {
 public:
  AtomicValue() = default;
  explicit AtomicValue(T initial) : value_(std::move(initial)) {}

  void store(T value) {
    MutexLock lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> load() const {
    MutexLock lock(mutex_);
    return value_;
  }
  // The stored value, or a default-constructed T while the cell is empty.
  T loadOr(T fallback = T{}) const {
    MutexLock lock(mutex_);
    return value_ ? *value_ : std::move(fallback);
  }
  bool empty() const {
    MutexLock lock(mutex_);
    return !value_.has_value();
  }

 private:
  mutable Mutex mutex_;
  std::optional<T> value_ GUARDED_BY(mutex_);
};

} // namespace vantrel
