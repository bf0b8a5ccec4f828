#pragma once
// SpareItems: items that a consumer hands back, emptied of meaning but not of storage, for a
// producer to fill again. Reusing a decoded batch keeps its texts' buffers, so a steady stream of
// batches costs no allocation, and nothing allocated by the producer's thread is freed by the
// consumer's (which the C allocator handles slowly).
//
// Threads: any number of producers and consumers. At most `capacity` items are kept, weighing
// at most `budget` together (the weight is the caller's measure of what an item holds); an item
// handed back beyond either is destroyed by the caller.

#include <cstddef>
#include <utility>
#include <vector>

#include "util/mutex.h"

namespace vantrel {

template <typename T>
class SpareItems {
 public:
  SpareItems(std::size_t capacity, std::size_t budget) : capacity_(capacity), budget_(budget) {
    items_.reserve(capacity);
  }
  SpareItems(const SpareItems&) = delete;
  SpareItems& operator=(const SpareItems&) = delete;

  // An item handed back earlier, with whatever it held then, or a new one.
  T take() {
    MutexLock lock(mutex_);
    if (items_.empty()) return T();
    Kept kept = std::move(items_.back());
    items_.pop_back();
    weight_ -= kept.weight;
    return std::move(kept.item);
  }

  // Keeps `item`, of `weight`, for a later take() when there is room.
  void giveBack(T&& item, std::size_t weight) {
    MutexLock lock(mutex_);
    if (items_.size() >= capacity_ || weight > budget_ - weight_) {
      lock.unlock();
      T dropped = std::move(item);
      return;
    }
    items_.push_back(Kept{std::move(item), weight});
    weight_ += weight;
  }

  std::size_t size() const {
    MutexLock lock(mutex_);
    return items_.size();
  }

 private:
  struct Kept {
    T item;
    std::size_t weight;
  };

  const std::size_t capacity_;
  const std::size_t budget_;
  mutable Mutex mutex_;
  std::vector<Kept> items_ GUARDED_BY(mutex_);
  std::size_t weight_ GUARDED_BY(mutex_) = 0; // of the items kept, never above budget_
};

} // namespace vantrel
