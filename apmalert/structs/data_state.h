#pragma once
// Per-channel threshold state: the values of the sliding window, their average and the two
// notification flags. Each DataState has its own lock and every accessor is atomic on its own;
// DataStates holds one state per channel name behind the module-wide lock, which is held only
// while a state is looked up or inserted. States are never removed.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.h"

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

class DataState {
 public:
  explicit DataState(std::string identifier) : identifier_(std::move(identifier)) {}
  DataState(const DataState&) = delete;
  DataState& operator=(const DataState&) = delete;

  const std::string& identifier() const { return identifier_; }

  // Appends (now, value), drops every point whose time is not strictly later than now - window,
  // and recomputes the average of the points left (oldest first). Never fails.
  Result<void> AddDataPoint(std::chrono::system_clock::duration window, double value, TimePoint now);
  StateSnapshot GetState() const;
  void SetActive(bool active);
  void SetSoftThresholdSent(bool sent);
  void SetLastNotification(TimePoint time);

  // The points inside the window, oldest first (a copy).
  std::vector<DataPoint> dataPointsForTest() const;

 private:
  const std::string identifier_;
  mutable std::shared_mutex mu_;
  std::vector<DataPoint> dataPoints_;         // GUARDED_BY(mu_)
  double average_ = 0;                        // GUARDED_BY(mu_)
  bool isActive_ = false;                     // GUARDED_BY(mu_)
  std::optional<TimePoint> lastNotification_; // GUARDED_BY(mu_)
  bool softThresholdSent_ = false;            // GUARDED_BY(mu_)
};

// The map from channel name to state (dataStates). Safe from any thread.
class DataStates {
 public:
  // The existing state of `identifier`, or a new one inserted for it. The reference stays valid
  // for the life of the map.
  DataState& getOrCreateDataState(std::string_view identifier);
  // nullptr when the channel has no state.
  DataState* find(std::string_view identifier) const;
  std::size_t size() const;

 private:
  mutable std::shared_mutex mu_;
  // Keys view the identifier of their own state, so each channel name is stored once.
  std::unordered_map<std::string_view, std::unique_ptr<DataState>> states_; // GUARDED_BY(mu_)
};

} // namespace vantrel::apmalert
