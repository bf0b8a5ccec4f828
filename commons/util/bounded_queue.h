#pragma once
// BoundedQueue: the pipeline stage between two tasks.
//
// Threads: any number of producers and consumers. Ordering: first in, first out.
// Capacity: fixed at construction; push() blocks while the queue is full and pop() blocks
// while it is empty, so a slow consumer slows its producers down and nothing is ever dropped.
// close() wakes every waiter: pushes fail from then on, pops drain what is left and then
// return nothing. All methods are safe to call from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "util/mutex.h"

namespace vantrel {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Blocks while the queue is full. Returns false (and drops nothing it had) when closed.
  [[nodiscard]] bool push(T item) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    notFull_.wait(lock.native(), [&]() REQUIRES(mutex_) { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  // Never waits: false, with `item` left as it was, when the queue is full or closed.
  [[nodiscard]] bool tryPush(T&& item) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Blocks while the queue is empty. Returns nothing once the queue is closed and drained.
  [[nodiscard]] std::optional<T> pop() EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      notEmpty_.wait(lock.native(), [&]() REQUIRES(mutex_) { return closed_ || !items_.empty(); });
      item = popFrontLocked();
    }
    return wakeProducer(std::move(item));
  }

  // Like pop(), but gives up after `timeout` and returns nothing.
  template <typename Rep, typename Period>
  [[nodiscard]] std::optional<T> popFor(std::chrono::duration<Rep, Period> timeout) EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      notEmpty_.wait_for(lock.native(), timeout,
                         [&]() REQUIRES(mutex_) { return closed_ || !items_.empty(); });
      item = popFrontLocked();
    }
    return wakeProducer(std::move(item));
  }

  [[nodiscard]] std::optional<T> tryPop() EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      item = popFrontLocked();
    }
    return wakeProducer(std::move(item));
  }

  void close() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      closed_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  bool closed() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return closed_;
  }
  std::size_t size() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return items_.size();
  }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  // The oldest item, if any.
  std::optional<T> popFrontLocked() REQUIRES(mutex_) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // After an item was taken (outside the lock, so the producer does not wake into a held lock).
  std::optional<T> wakeProducer(std::optional<T> item) EXCLUDES(mutex_) {
    if (item) notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable Mutex mutex_;
  std::condition_variable notEmpty_; // items_ grew or closed_ was set
  std::condition_variable notFull_;  // items_ shrank or closed_ was set
  std::deque<T> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

} // namespace vantrel
