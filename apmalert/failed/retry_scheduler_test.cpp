/*
 * Drives the retrying of failed transactions, from the due-time heap up to the running service. An
 * entry given to the scheduler waits until fireTimer moves it to the work queue; retryEntry then
 * looks up the trace and either alerts, leaves the entry to a back-off task that returns it to the
 * retry queue, or gives up. Most cases move a fake clock by hand so that deadlines can be compared
 * exactly, while the service case uses the system clock and real threads.
 */
#include "failed/retry_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alert_test_doubles.h"
#include "failed/failed_transactions.h"
#include "support/recording_log.h"
#include "support/wait_until.h"
#include "trace_service_double.h"
#include "util/time_text.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using vantrel::testing::RecordingLog;
using namespace std::chrono_literals;

const Clock::TimePoint kStart{std::chrono::seconds(1'700'000'000)};

// The due time may stay at its default for entries that go through RetryScheduler::add, which sets
// it to now plus ten seconds. Only the heap test passes its own.
ErrorRetryItem entry(std::string id, Clock::TimePoint due = {}) {
  ErrorRetryItem item;
  item.Data.parent_id = std::move(id);
  item.RetryTime = due;
  return item;
}

TEST(RetryHeapTest, PopsInDueOrder) {
  retryHeap heap;
  // The offset 10 occurs twice: equal due times must both survive, which the size check below
  // proves, and is_sorted accepts equal neighbours.
  const int offsets[] = {50, 10, 40, 10, 0, 30, 20, 60};
  for (int offset : offsets) heap.Push(entry(std::to_string(offset), kStart + std::chrono::seconds(offset)));
  std::vector<Clock::TimePoint> order;
  while (heap.Len() > 0) order.push_back(heap.Pop().RetryTime);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_THAT(order, SizeIs(8));
}

class RetrySchedulerTest : public ::testing::Test {
 protected:
  FakeClock clock_{kStart};
  RecordingLog log_;
  WorkQueue work_{kWorkQueueCapacity};
  // Built from the three members above, so it must stay declared after them.
  RetryScheduler scheduler_{work_, clock_, log_};
};

TEST_F(RetrySchedulerTest, AnEntryIsDueTenSecondsAfterItArrives) {
  scheduler_.add(entry("tx-1"));
  EXPECT_EQ(scheduler_.timerDeadline(), kStart + 10s);
  EXPECT_THAT(log_.lines(), ElementsAre("INFO Added retry item for transaction tx-1, scheduled at " +
                                        text::rfc3339Local(kStart + 10s)));
  // At the due time itself nothing is handed over: only entries due strictly before now.
  clock_.advance(10s);
  scheduler_.fireTimer();
  EXPECT_EQ(work_.size(), 0u);
  clock_.advance(1ms);
  scheduler_.fireTimer();
  EXPECT_EQ(work_.size(), 1u);
  EXPECT_EQ(scheduler_.timerDeadline(), std::nullopt);
  EXPECT_EQ(log_.lines().back(), "INFO Dispatched 1 retry items to workers");
}

// The first entry is due at kStart + 10 s. With the clock set back to kStart - 5 s, the second is
// due at kStart + 5 s, so the timer must move forward to the newcomer.
TEST_F(RetrySchedulerTest, AnEarlierEntryReArmsTheTimer) {
  scheduler_.add(entry("late"));
  EXPECT_EQ(scheduler_.timerDeadline(), kStart + 10s);
  clock_.advance(-5s); // the wall clock was set back
  scheduler_.add(entry("early"));
  EXPECT_EQ(scheduler_.timerDeadline(), kStart + 5s);
  clock_.advance(11s); // now kStart + 6 s: only the early entry is due
  scheduler_.fireTimer();
  ASSERT_EQ(work_.size(), 1u);
  EXPECT_EQ(work_.tryPop()->Data.parent_id, "early");
  // The late entry kept its own due time, and the timer is armed for it again once the early one
  // has left.
  EXPECT_EQ(scheduler_.timerDeadline(), kStart + 10s);
}

// All 150 entries are due at kStart + 10 s and the timer fires at kStart + 11 s. The work queue
// takes 100; the other 50 get a new due time of now plus ten seconds, kStart + 21 s, instead of
// being dropped.
TEST_F(RetrySchedulerTest, AFullWorkQueuePushesEntriesBack) {
  for (int i = 0; i < 150; ++i) scheduler_.add(entry("tx-" + std::to_string(i)));
  // Drops the lines logged while adding, so that only those of the firing are left.
  log_.clear();
  clock_.advance(11s);
  scheduler_.fireTimer(); // no worker takes anything meanwhile
  EXPECT_EQ(work_.size(), 100u);
  EXPECT_EQ(scheduler_.pending(), 50u);
  EXPECT_EQ(scheduler_.timerDeadline(), clock_.now() + 10s);
  EXPECT_EQ(log_.count("INFO Worker queue full, rescheduling retry"), 50u);
  EXPECT_EQ(log_.count("INFO Dispatched 100 retry items to workers"), 1u);
  // Nothing new is due before the pushed-back time.
  log_.clear();
  scheduler_.fireTimer();
  EXPECT_THAT(log_.entries(), IsEmpty());
}

// A target whose trace appears after a number of failed lookups.
class ScriptedTarget final : public RetryTarget {
 public:
  explicit ScriptedTarget(int failures) : failures_(failures) {}
  Result<structs::Transaction> lookUp(const ErrorDetail& error) override {
    // The counter is compared before it is increased: with failures_ 1 the first lookup (0 < 1)
    // fails and the second (1 < 1) succeeds; with 0 the first already succeeds.
    if (lookups_++ < failures_) return Error("empty list returned");
    structs::Transaction transaction;
    transaction.id = error.parent_id;
    return transaction;
  }
  void alertOnServerError(const structs::Transaction& transaction, const ErrorDetail&) override {
    // retryUntilDone takes a non-empty list as the sign that the entry is finished.
    alerted.push_back(transaction.id);
  }
  std::vector<std::string> alerted;

 private:
  int failures_;
  int lookups_ = 0;
};

class RetryWorkerTest : public ::testing::Test {
 protected:
  // Runs retries of one entry, as the scheduler and a worker would, until it is given up or
  // alerted.
  void retryUntilDone(ScriptedTarget& target) {
    ASSERT_TRUE(retries_.push(entry("tx-7")));
    // The bound only keeps a broken retry limit from looping forever. An entry given up on its
    // third retry ends the loop in the fourth round, when the retry queue is found empty.
    for (int round = 0; round < 10; ++round) {
      auto item = retries_.tryPop();
      if (!item) return; // given up
      scheduler_.add(std::move(*item));
      // The extra second is needed because an entry due exactly now is not handed over.
      clock_.advance(kRetryDelay + 1s);
      scheduler_.fireTimer();
      auto due = work_.tryPop();
      // A failed ASSERT leaves only this helper, not the calling test, so the tests check the
      // outcome themselves.
      ASSERT_TRUE(due);
      retryEntry(3, std::move(*due), target, backoff_, log_);
      if (!target.alerted.empty()) return;
      // A back-off task puts the entry back unless it was given up.
      ASSERT_TRUE(vantrel::testing::waitUntil([&] { return backoff_.sleeping() == 0; }));
    }
  }

  FakeClock clock_{kStart};
  RecordingLog log_;
  RetryQueue retries_{kQueueCapacity};
  WorkQueue work_{kWorkQueueCapacity};
  RetryScheduler scheduler_{work_, clock_, log_};
  // Declared last and therefore destroyed first, while the retry queue and the clock it was built
  // from still exist.
  BackoffTasks backoff_{retries_, clock_};
};

TEST_F(RetryWorkerTest, TraceAfterTheFirstRetrySucceedsOnRetryTwo) {
  ScriptedTarget target(1);
  retryUntilDone(target);
  EXPECT_THAT(target.alerted, ElementsAre("tx-7"));
  EXPECT_THAT(
      log_.matching("Worker 3"),
      ElementsAre(
          "Worker 3 processing retry 1/3 for transaction tx-7",
          "Worker 3: Retry 1/3 failed for transaction tx-7. Will retry in 2m0s. Error: empty list returned",
          "Worker 3 processing retry 2/3 for transaction tx-7",
          "Worker 3: Successfully processed transaction tx-7 on retry 2"));
  // One failed lookup means one back-off; the successful second retry adds none.
  EXPECT_THAT(clock_.slept(), ElementsAre(std::chrono::minutes(2)));
}

TEST_F(RetryWorkerTest, TraceNeverThereIsGivenUpAfterThreeRetries) {
  // Far more failures than there are lookups, so the trace never appears.
  ScriptedTarget target(1000);
  retryUntilDone(target);
  EXPECT_THAT(target.alerted, IsEmpty());
  EXPECT_THAT(log_.matching("processing retry"), SizeIs(3));
  EXPECT_THAT(log_.matching("Will retry in 4m0s"), SizeIs(1));
  EXPECT_THAT(
      log_.matching("Giving up"),
      ElementsAre(
          "Worker 3: Max retries (3) reached for transaction tx-7. Giving up. Error: empty list returned"));
  // The back-off doubles from two to four minutes. The third failure gives up without sleeping, so
  // there is no third value and nothing returns to the retry queue.
  EXPECT_THAT(clock_.slept(), ElementsAre(std::chrono::minutes(2), std::chrono::minutes(4)));
  EXPECT_EQ(retries_.size(), 0u);
}

TEST(RetryServiceTest, StartsTenWorkersAndSchedulesWhatArrives) {
  // The scheduler's own loop on the real clock; the entry is not due within the test.
  SystemClock clock;
  RecordingLog log;
  RetryQueue incoming(kQueueCapacity);
  ScriptedTarget target(0);
  RetryService service(incoming, target, clock, log);
  // Declared after the objects it uses: if an ASSERT below returns early, the jthread destructor
  // requests a stop and joins before the service and the queue are destroyed.
  std::jthread scheduler([&](std::stop_token stop) { service.retryProcessErrors(stop); });
  // The workers log as they start, the service once it has started them all.
  ASSERT_TRUE(vantrel::testing::waitUntil([&] {
    // Both conditions are polled together because the workers log from their own threads, so their
    // lines may come before or after the service's.
    return log.matching("Retry worker").size() == 10 &&
           log.matching("Starting retry errors service with 10 workers").size() == 1;
  }));
  ASSERT_TRUE(incoming.push(entry("tx-1")));
  ASSERT_TRUE(vantrel::testing::waitUntil([&] { return service.scheduled() == 1; }));
  // Closing the queue is what lets retryProcessErrors return here. No stop has been requested at
  // this point, so without it the join would wait forever.
  incoming.close();
  scheduler.join();
}

} // namespace
} // namespace vantrel::apmalert
