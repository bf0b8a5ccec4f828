#pragma once
// Per-channel threshold state: the values of the sliding window, their average and the two
// notification flags.
//
// Threads: the monitoring thread is the only writer. A value's whole step (new point, average,
// flags, last notification) is applied under the state's write lock in one go, so a reader on any
// thread sees the state before a step or after it, never half of it. DataStates holds one state
// per channel name behind the module-wide lock, which is held only while a state is looked up or
// inserted, never together with a state's lock. States are never removed.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::apmalert {

using TimePoint = std::chrono::system_clock::time_point;

struct DataPoint {
  TimePoint Timestamp; // arrival at the state machine
  double Value = 0;
};

// One consistent view of a state's decision fields.
struct StateSnapshot {
  double average = 0;
  bool isActive = false;
  bool softThresholdSent = false;
  std::optional<TimePoint> lastNotification; // empty: the zero time, never notified
};

// What a step sends once the state's lock is released, in this order: the hard notification or
// the "transitioned to inactive state" line, then the soft notification, then the reminder.
struct StepNotices {
  bool hard = false;
  bool inactive = false;
  bool soft = false;
  bool reminder = false;
};

// A decision on one value: the flags the state takes and the notices that go with them.
struct Transition {
  bool isActive = false;
  bool softThresholdSent = false;
  std::optional<TimePoint> lastNotification;
  StepNotices notices;
};

// One applied step: `before` is the state with the new point added and the old flags (what the
// decision saw), `after` the state the step left.
struct AppliedStep {
  StateSnapshot before;
  StateSnapshot after;
  StepNotices notices;
};

class DataState {
 public:
  explicit DataState(std::string identifier) : identifier_(std::move(identifier)) {}
  DataState(const DataState&) = delete;
  DataState& operator=(const DataState&) = delete;

  const std::string& identifier() const { return identifier_; }

  // Appends (now, value), drops every point whose time is not strictly later than now - window,
  // and recomputes the average of the points left (oldest first). Never fails.
  Result<void> AddDataPoint(std::chrono::system_clock::duration window, double value, TimePoint now)
      EXCLUDES(mu_);

  // One whole step under one lock: adds the point as AddDataPoint does, lets `decide` (a pure
  // function of the snapshot, called with the lock held: it must not block or take this state's
  // lock) choose the transition, and stores it.
  template <typename Decide>
  AppliedStep apply(TimePoint now, double value, std::chrono::system_clock::duration window, Decide&& decide)
      EXCLUDES(mu_) {
    WriterLock lock(mu_);
    addPointLocked(window, value, now);
    AppliedStep step;
    step.before = snapshotLocked();
    const Transition transition = decide(step.before);
    isActive_ = transition.isActive;
    softThresholdSent_ = transition.softThresholdSent;
    lastNotification_ = transition.lastNotification;
    step.after = snapshotLocked();
    step.notices = transition.notices;
    return step;
  }

  StateSnapshot GetState() const EXCLUDES(mu_);

  // The points inside the window, oldest first (a copy).
  std::vector<DataPoint> dataPointsForTest() const EXCLUDES(mu_);

 private:
  void addPointLocked(std::chrono::system_clock::duration window, double value, TimePoint now) REQUIRES(mu_);
  StateSnapshot snapshotLocked() const REQUIRES_SHARED(mu_);

  const std::string identifier_;
  mutable SharedMutex mu_;
  std::vector<DataPoint> dataPoints_ GUARDED_BY(mu_);
  double average_ GUARDED_BY(mu_) = 0;
  bool isActive_ GUARDED_BY(mu_) = false;
  std::optional<TimePoint> lastNotification_ GUARDED_BY(mu_);
  bool softThresholdSent_ GUARDED_BY(mu_) = false;
};

// The mean of the points' values, added oldest first (0 for none). Finite whenever the values
// are: a sum beyond the range of a double is taken over the values divided by their count.
double windowAverage(const std::vector<DataPoint>& points);

// The map from channel name to state (dataStates). Safe from any thread.
class DataStates {
 public:
  // The existing state of `identifier`, or a new one inserted for it. The reference stays valid
  // for the life of the map.
  DataState& getOrCreateDataState(std::string_view identifier) EXCLUDES(mu_);
  // nullptr when the channel has no state.
  DataState* find(std::string_view identifier) const EXCLUDES(mu_);
  std::size_t size() const EXCLUDES(mu_);

 private:
  mutable SharedMutex mu_;
  // Keys view the identifier of their own state, so each channel name is stored once.
  std::unordered_map<std::string_view, std::unique_ptr<DataState>> states_ GUARDED_BY(mu_);
};

} // namespace vantrel::apmalert
