#pragma once
// SpareItems: items that a consumer hands back, emptied of meaning but not of storage, for a
// producer to fill again. Reusing a decoded batch keeps its texts' buffers, so a steady stream of
// batches costs no allocation, and nothing allocated by the producer's thread is freed by the
// consumer's (which the C allocator handles slowly).
//
// Threads: any number of producers and consumers. At most `capacity` items are kept; an item
// handed back beyond that is destroyed by the caller.

#include <cstddef>
#include <utility>
#include <vector>

#include "util/mutex.h"

namespace vantrel {

template <typename T>
class SpareItems {
 public:
  explicit SpareItems(std::size_t capacity) : capacity_(capacity) { items_.reserve(capacity); }
  SpareItems(const SpareItems&) = delete;
  SpareItems& operator=(const SpareItems&) = delete;

  // An item handed back earlier, with whatever it held then, or a new one.
  T take() {
    MutexLock lock(mutex_);
    if (items_.empty()) return T();
    T item = std::move(items_.back());
    items_.pop_back();
    return item;
  }

  // Keeps `item` for a later take() when there is room.
  void giveBack(T&& item) {
    MutexLock lock(mutex_);
    if (items_.size() >= capacity_) {
      lock.unlock();
      T dropped = std::move(item);
      return;
    }
    items_.push_back(std::move(item));
  }

  std::size_t size() const {
    MutexLock lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable Mutex mutex_;
  std::vector<T> items_ GUARDED_BY(mutex_);
};

} // namespace vantrel
