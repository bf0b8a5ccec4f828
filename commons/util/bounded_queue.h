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
#include <mutex>
#include <optional>
#include <utility>

namespace vantrel {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Blocks while the queue is full. Returns false (and drops nothing it had) when closed.
  [[nodiscard]] bool push(T item) {
    std::unique_lock lock(mutex_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  // Blocks while the queue is empty. Returns nothing once the queue is closed and drained.
  [[nodiscard]] std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return takeFrontLocked(lock);
  }

  // Like pop(), but gives up after `timeout` and returns nothing.
  template <typename Rep, typename Period>
  [[nodiscard]] std::optional<T> popFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    notEmpty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return takeFrontLocked(lock);
  }

  [[nodiscard]] std::optional<T> tryPop() {
    std::unique_lock lock(mutex_);
    return takeFrontLocked(lock);
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  std::optional<T> takeFrontLocked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_; // GUARDED_BY(mutex_) state: items_, closed_
  std::condition_variable notFull_;
  std::deque<T> items_;
  bool closed_ = false;
};

} // namespace vantrel
