#pragma once
// Retries of failed-transaction alerts whose trace was not there yet.
//
// Threads:
//   RetryErrorsQueue (100) --> retryProcessErrors [retry]  owns the heap and its one timer
//                          --work queue (100)--> retryWorker 0..9 [retry-0 .. retry-9]
//   a worker whose lookup fails again starts a back-off task [backoff] that sleeps 2^n minutes and
//   puts the entry back into RetryErrorsQueue.
// The scheduler never blocks on the workers: an entry due while the work queue is full is pushed
// back by kRetryDelay. Producers of RetryErrorsQueue (the errors thread, workers through
// alertOnServerError, back-off tasks) wait while it is full. Each entry is handled by exactly one
// worker; alertOnServerError may run on several workers at once (failed_transactions.h). The heap
// and the sleeping back-off tasks live in memory only: pending retries end with the process.
// Every time (due times, back-off) comes from the injected clock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "Logging_Core/task_log.h"
#include "clock.h"
#include "queues/error_queues.h"
#include "structs/transaction.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::apmalert {

inline constexpr int kRetryWorkerCount = 10;
inline constexpr std::size_t kWorkQueueCapacity = 100;
inline constexpr std::chrono::seconds kRetryDelay{10};

using WorkQueue = BoundedQueue<ErrorRetryItem>;

// The schedule: a min-heap of entries by RetryTime (the order of equal times is not fixed).
class retryHeap {
 public:
  std::size_t Len() const { return items_.size(); }
  // Entry i is due before entry j.
  bool Less(std::size_t i, std::size_t j) const { return items_[i].RetryTime < items_[j].RetryTime; }
  void Swap(std::size_t i, std::size_t j) { std::swap(items_[i], items_[j]); }
  void Push(ErrorRetryItem item);
  ErrorRetryItem Pop(); // the earliest entry; the heap must not be empty
  const ErrorRetryItem& top() const { return items_.front(); }

 private:
  void up(std::size_t i);
  void down(std::size_t i);
  std::vector<ErrorRetryItem> items_;
};

// The scheduler. add() and fireTimer() are its two steps; run() drives them on its own thread.
class RetryScheduler {
 public:
  // `clock` and `log` must outlive the scheduler.
  RetryScheduler(WorkQueue& work, const Clock& clock, logging::TaskLog& log)
      : work_(work), clock_(clock), log_(log) {}

  // An entry from RetryErrorsQueue: due kRetryDelay from now.
  void add(ErrorRetryItem item);
  // When the timer must fire: the earliest due time; nothing with an empty heap.
  std::optional<Clock::TimePoint> timerDeadline() const;
  // Hands every entry due strictly before now to the work queue without waiting; an entry the full
  // queue cannot take is pushed back by kRetryDelay.
  void fireTimer();
  // Entries in the heap; safe from any thread.
  std::size_t pending() const { return pending_.load(); }

  // Waits for whichever comes first, an entry or the timer, until `incoming` is closed or `stop`
  // is triggered. Waiting uses the real time left until the deadline on the injected clock.
  void run(RetryQueue& incoming, std::stop_token stop = {});

 private:
  WorkQueue& work_;
  const Clock& clock_;
  logging::TaskLog& log_;
  retryHeap heap_;
  std::atomic<std::size_t> pending_{0};
};

// Looks the trace of a failed transaction up again and raises its alert.
class RetryTarget {
 public:
  virtual ~RetryTarget() = default;
  virtual Result<structs::Transaction> lookUp(const ErrorDetail& error) = 0;
  virtual void alertOnServerError(const structs::Transaction& transaction, const ErrorDetail& error) = 0;
};

// The short-lived tasks that hold an entry for its back-off and put it back into RetryErrorsQueue.
// Finished tasks are reaped when the next one starts; destroying the object stops the sleeping ones.
class BackoffTasks {
 public:
  BackoffTasks(RetryQueue& retries, const Clock& clock) : retries_(retries), clock_(clock) {}
  ~BackoffTasks();
  void start(ErrorRetryItem item, Clock::Duration backoff) EXCLUDES(mutex_);
  std::size_t sleeping() const EXCLUDES(mutex_);

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  RetryQueue& retries_;
  const Clock& clock_;
  mutable Mutex mutex_;
  std::vector<Task> tasks_ GUARDED_BY(mutex_);
};

// 2^count minutes: the pause after the count-th failed retry.
Clock::Duration retryBackoff(int retryCount);

// One retry of one entry by worker `worker`.
void retryEntry(int worker, ErrorRetryItem item, RetryTarget& target, BackoffTasks& backoff,
                logging::TaskLog& log);

// A worker: takes entries from the work queue until it is closed and drained.
void retryWorker(int worker, WorkQueue& work, RetryTarget& target, BackoffTasks& backoff,
                 logging::TaskLog& log);

// The scheduler and its workers as the module runs them.
class RetryService {
 public:
  // Every reference must outlive the service.
  RetryService(RetryQueue& incoming, RetryTarget& target, const Clock& clock, logging::TaskLog& log);
  // Closes the work queue, stops the back-off tasks and joins the workers. The scheduler must have
  // returned (close the incoming queue or stop its task first).
  ~RetryService();
  // Starts the workers and then runs the scheduler on the calling thread (the retryProcessErrors
  // task) until the incoming queue is closed or `stop` is triggered. Call once.
  void retryProcessErrors(std::stop_token stop = {});
  // Depths for the benchmark and for tests; safe from any thread.
  std::size_t workQueueDepth() const { return work_.size(); }
  std::size_t scheduled() const { return scheduler_.pending(); }
  std::size_t backingOff() const { return backoff_.sleeping(); }

 private:
  RetryQueue& incoming_;
  RetryTarget& target_;
  logging::TaskLog& log_;
  WorkQueue work_{kWorkQueueCapacity};
  RetryScheduler scheduler_;
  BackoffTasks backoff_;
  std::vector<std::jthread> workers_;
};

} // namespace vantrel::apmalert
