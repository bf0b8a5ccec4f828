#include "structs/data_state.h"

#include <algorithm>
#include <cmath>

namespace vantrel::apmalert {
namespace {

// now - window, saturating at the clock's earliest time for very long windows.
TimePoint windowStart(TimePoint now, std::chrono::system_clock::duration window) {
  // Compared as min + window because now - window itself could overflow; window must not be
  // negative.
  if (now.time_since_epoch() < TimePoint::min().time_since_epoch() + window) return TimePoint::min();
  return now - window;
}

} // namespace

Result<void> DataState::AddDataPoint(std::chrono::system_clock::duration window, double value,
                                     TimePoint now) {
  WriterLock lock(mu_);
  addPointLocked(window, value, now);
  return success();
}

void DataState::addPointLocked(std::chrono::system_clock::duration window, double value, TimePoint now) {
  dataPoints_.push_back(DataPoint{now, value});
  const TimePoint cutoff = windowStart(now, window);
  // Filtered in place, order kept: no new list per value.
  std::erase_if(dataPoints_, [cutoff](const DataPoint& point) { return point.Timestamp <= cutoff; });
  average_ = windowAverage(dataPoints_);
}

double windowAverage(const std::vector<DataPoint>& points) {
  if (points.empty()) return 0;
  const auto count = static_cast<double>(points.size());
  double sum = 0;
  for (const DataPoint& point : points) sum += point.Value;
  if (std::isfinite(sum)) return sum / count;
  // The sum of finite values passed the range of a double (1.7e308 twice): the mean of the
  // values divided by the count first lies within it, as the mean itself does.
  double mean = 0;
  for (const DataPoint& point : points) mean += point.Value / count;
  return mean;
}

StateSnapshot DataState::GetState() const {
  ReaderLock lock(mu_);
  return snapshotLocked();
}

StateSnapshot DataState::snapshotLocked() const {
  // Filled by position: swapping the two bools would still compile.
  return StateSnapshot{average_, isActive_, softThresholdSent_, lastNotification_};
}

std::vector<DataPoint> DataState::dataPointsForTest() const {
  ReaderLock lock(mu_);
  return dataPoints_;
}

DataState& DataStates::getOrCreateDataState(std::string_view identifier) {
  // Exclusive from the lookup on, so two callers cannot both insert the same name.
  WriterLock lock(mu_);
  auto found = states_.find(identifier);
  if (found != states_.end()) return *found->second;
  auto state = std::make_unique<DataState>(std::string(identifier));
  DataState& created = *state;
  // The key must view the state's own string; the caller's may be gone after this call.
  states_.emplace(created.identifier(), std::move(state));
  return created;
}

DataState* DataStates::find(std::string_view identifier) const {
  ReaderLock lock(mu_);
  auto found = states_.find(identifier);
  return found == states_.end() ? nullptr : found->second.get();
}

std::size_t DataStates::size() const {
  ReaderLock lock(mu_);
  return states_.size();
}

} // namespace vantrel::apmalert
