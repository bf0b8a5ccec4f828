/*
 * Holds failed alerts until their trace may be there and then tries them again. The scheduler
 * thread moves entries from the incoming queue into a heap ordered by due time, and from there to
 * the work queue when they are due. Workers repeat the lookup and either raise the alert, give up,
 * or hand the entry to a back-off task that returns it to the incoming queue. The heap has no lock
 * because only the scheduler thread touches it; other threads read the atomic count instead.
 */
#include "failed/retry_scheduler.h"

#include <fmt/format.h>

#include <algorithm>

#include "alert_constants.h"
#include "util/task.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmalert {

void retryHeap::Push(ErrorRetryItem item) {
  items_.push_back(std::move(item));
  up(items_.size() - 1);
}

// Swapping the root with the last entry lets pop_back remove it without shifting the others;
// down(0) then restores the order.
ErrorRetryItem retryHeap::Pop() {
  Swap(0, items_.size() - 1);
  ErrorRetryItem item = std::move(items_.back());
  items_.pop_back();
  if (!items_.empty()) down(0);
  return item;
}

// The parent of entry i is (i - 1) / 2, so entries 3 and 4 both compare with entry 1. Equal times
// do not swap.
void retryHeap::up(std::size_t i) {
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!Less(i, parent)) return;
    Swap(i, parent);
    i = parent;
  }
}

void retryHeap::down(std::size_t i) {
  for (;;) {
    std::size_t smallest = i;
    const std::size_t left = 2 * i + 1;
    const std::size_t right = left + 1;
    if (left < Len() && Less(left, smallest)) smallest = left;
    if (right < Len() && Less(right, smallest)) smallest = right;
    if (smallest == i) return;
    Swap(i, smallest);
    i = smallest;
  }
}

void RetryScheduler::add(ErrorRetryItem item) {
  // This applies to entries coming back from a back-off too, so a pause of 2 minutes means a
  // lookup after at least 2 minutes and 10 seconds.
  item.RetryTime = clock_.now() + kRetryDelay;
  log_.info(fmt::format(kRetryAddedLog, item.Data.parent_id, text::rfc3339Local(item.RetryTime)));
  heap_.Push(std::move(item));
  pending_.store(heap_.Len());
}

std::optional<Clock::TimePoint> RetryScheduler::timerDeadline() const {
  if (heap_.Len() == 0) return std::nullopt;
  return heap_.top().RetryTime;
}

void RetryScheduler::fireTimer() {
  // Read once, so entries that fall due during the loop wait for the next call and all refused
  // ones get the same new time.
  const Clock::TimePoint now = clock_.now();
  std::vector<ErrorRetryItem> pushedBack;
  int dispatched = 0;
  while (heap_.Len() > 0 && heap_.top().RetryTime < now) {
    ErrorRetryItem item = heap_.Pop();
    // The entry is used again after a refusal, so tryPush must leave its argument intact when the
    // queue is full.
    if (work_.tryPush(std::move(item))) {
      ++dispatched;
      continue;
    }
    // Pushed back after the loop, so that the loop ends even when everything is pushed back.
    item.RetryTime = now + kRetryDelay;
    log_.info(kWorkerQueueFullLog);
    pushedBack.push_back(std::move(item));
  }
  for (ErrorRetryItem& item : pushedBack) heap_.Push(std::move(item));
  pending_.store(heap_.Len());
  if (dispatched > 0) log_.info(fmt::format(kDispatchedLog, dispatched));
}

void RetryScheduler::run(RetryQueue& incoming, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const auto deadline = timerDeadline();
    // With an empty heap there is no deadline, so this waits for an entry without a time limit.
    if (!deadline) {
      auto item = incoming.pop();
      if (!item) return; // closed
      add(std::move(*item));
      continue;
    }
    // An overdue deadline gives a wait of zero rather than a negative one.
    const auto left = std::max(Clock::Duration::zero(), *deadline - clock_.now());
    if (auto item = incoming.popFor(left)) {
      add(std::move(*item));
      continue;
    }
    // Nothing came in: either the timer is due or the queue was closed while waiting.
    if (clock_.now() < *deadline) {
      // Entries still in the heap are given up when the queue closes before they are due.
      if (incoming.closed()) return;
      continue;
    }
    fireTimer();
  }
}

Clock::Duration retryBackoff(int retryCount) {
  // One failure gives 2 minutes, two give 4. The clamp keeps the shift count from 0 to 30, since a
  // negative shift is undefined.
  return std::chrono::minutes(1LL << std::clamp(retryCount, 0, 30));
}

BackoffTasks::~BackoffTasks() {
  std::vector<Task> tasks;
  {
    MutexLock lock(mutex_);
    tasks.swap(tasks_);
  }
  // All tasks are told to stop before the first join, so their sleeps end together and not one
  // after another.
  for (Task& task : tasks) task.thread.request_stop();
  // The threads join as `tasks` goes away.
}

void BackoffTasks::start(ErrorRetryItem item, Clock::Duration backoff) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  MutexLock lock(mutex_);
  // Erasing a task joins its thread while the lock is held. That is short, because the flag is the
  // last thing the thread sets.
  std::erase_if(tasks_, [](const Task& task) { return task.done->load(); });
  tasks_.push_back(
      Task{std::jthread([this, item = std::move(item), backoff, done](std::stop_token stop) mutable {
             setThreadName("backoff");
             // A stopped sleep drops the entry instead of queueing it early.
             if (clock_.sleepUnlessStopped(backoff, stop)) (void)retries_.push(std::move(item));
             done->store(true);
           }),
           done});
}

std::size_t BackoffTasks::sleeping() const {
  MutexLock lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !task.done->load(); }));
}

void retryEntry(int worker, ErrorRetryItem item, RetryTarget& target, BackoffTasks& backoff,
                logging::TaskLog& log) {
  const std::string& id = item.Data.parent_id;
  log.info(fmt::format(kWorkerProcessingLog, worker, item.RetryCount + 1, item.MaxRetries, id));
  auto transaction = target.lookUp(item.Data);
  if (!transaction) {
    // With MaxRetries 3, the first and second failures back off for 2 and 4 minutes, and the third
    // gives up.
    ++item.RetryCount;
    if (item.RetryCount < item.MaxRetries) {
      const Clock::Duration pause = retryBackoff(item.RetryCount);
      // Logged before the entry is moved away, because id refers to a string inside it.
      log.info(fmt::format(kWorkerRetryFailedLog, worker, item.RetryCount, item.MaxRetries, id,
                           text::durationText(pause), transaction.error().message()));
      backoff.start(std::move(item), pause);
    } else {
      log.info(fmt::format(kWorkerGivingUpLog, worker, item.MaxRetries, id, transaction.error().message()));
    }
    return;
  }
  target.alertOnServerError(*transaction, item.Data);
  log.info(fmt::format(kWorkerSucceededLog, worker, id, item.RetryCount + 1));
}

void retryWorker(int worker, WorkQueue& work, RetryTarget& target, BackoffTasks& backoff,
                 logging::TaskLog& log) {
  log.info(fmt::format(kWorkerStartedLog, worker));
  while (auto item = work.pop()) retryEntry(worker, std::move(*item), target, backoff, log);
}

RetryService::RetryService(RetryQueue& incoming, RetryTarget& target, const Clock& clock,
                           logging::TaskLog& log)
    : incoming_(incoming),
      target_(target),
      log_(log),
      scheduler_(work_, clock, log),
      backoff_(incoming, clock) {}

// Workers that drain the queue may still start back-off tasks, so they are joined here, while
// backoff_ is still alive.
RetryService::~RetryService() {
  work_.close();
  workers_.clear(); // joins; each worker drains what is left
}

void RetryService::retryProcessErrors(std::stop_token stop) {
  // A restart of the task after a fault keeps the workers it started.
  for (int worker = static_cast<int>(workers_.size()); worker < kRetryWorkerCount; ++worker) {
    workers_.push_back(startTask("retry-" + std::to_string(worker), log_,
                                 [this, worker] { retryWorker(worker, work_, target_, backoff_, log_); }));
  }
  log_.info(text::joinPieces(kRetryServiceStartedLog, kRetryWorkerCount, kRetryWorkersLog));
  scheduler_.run(incoming_, std::move(stop));
}

} // namespace vantrel::apmalert
