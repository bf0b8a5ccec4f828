/*
 * Implements the waitable flag and the locked process table; the table hands out copies, so
 * callers iterate without holding its lock.
 */
#include "run_state.h"

namespace vantrel::launcher {

void RunFlag::store(bool value) {
  {
    MutexLock lock(mutex_);
    value_.store(value);
  }
  changed_.notify_all();
}

bool RunFlag::waitFor(std::chrono::milliseconds duration) {
  MutexLock lock(mutex_);
  // The predicate is checked before sleeping and after each wake-up, so a flag that is already
  // false returns at once and a spurious wake-up does not end the pause.
  changed_.wait_for(lock.native(), duration, [&] { return !value_.load(); });
  return value_.load();
}

ProcessTable::ProcessTable(const ProcessTable& other) {
  MutexLock lock(other.mutex_);
  entries_ = other.entries_;
  companions_ = other.companions_;
}

ProcessTable& ProcessTable::operator=(const ProcessTable& other) {
  if (this == &other) return *this;
  // Both copies are taken before the own lock, so two tables assigned to each other at the same
  // time cannot deadlock.
  auto entries = other.entries();
  auto companions = other.companions();
  MutexLock lock(mutex_);
  entries_ = std::move(entries);
  companions_ = std::move(companions);
  return *this;
}

void ProcessTable::set(const std::string& path, int pid) {
  MutexLock lock(mutex_);
  entries_[path] = pid;
}

void ProcessTable::erase(const std::string& path) {
  MutexLock lock(mutex_);
  entries_.erase(path);
}

std::optional<int> ProcessTable::find(const std::string& path) const {
  MutexLock lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, int> ProcessTable::entries() const {
  MutexLock lock(mutex_);
  return entries_;
}

std::size_t ProcessTable::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

void ProcessTable::addCompanion(int pid) {
  MutexLock lock(mutex_);
  companions_.push_back(pid);
}

std::vector<int> ProcessTable::companions() const {
  MutexLock lock(mutex_);
  return companions_;
}

RunState& runState() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static RunState state;
  return state;
}

} // namespace vantrel::launcher
