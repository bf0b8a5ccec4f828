#pragma once
// Process-wide run state of the launcher.
//
// Threads: the main flow (start-up and supervision), the signal task, the shift listener and one
// reaper task per module read and write this state. Every member is safe for concurrent use on
// its own: flags are atomics, texts are AtomicValue cells, the process table has its own lock.
// RunFlag additionally wakes every task that waits on it, so that pauses end at once when the
// launcher stops.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/atomic_value.h"
#include "util/mutex.h"

namespace vantrel::launcher {

inline constexpr std::string_view version = "4.2.24";

// A boolean that tasks can wait on: waitFor() sleeps until the time is up or the flag turns false.
class RunFlag {
 public:
  explicit RunFlag(bool initial) : value_(initial) {}
  bool load() const { return value_.load(); }
  operator bool() const { return load(); } // NOLINT(google-explicit-constructor)
  void store(bool value);
  // Sleeps for `duration` while the flag stays true. Returns the flag's value at the end.
  bool waitFor(std::chrono::milliseconds duration);

 private:
  std::atomic<bool> value_;
  Mutex mutex_; // orders a change against a waiter's check, so no wake-up is missed
  std::condition_variable changed_;
};

// The process table: module path -> process id of the module's current process, plus the
// processes that were started under a path whose entry a later start of the same list replaced
// (the first of the two AI-engine starts). Those companions are not probed or restarted, and not
// reported, but they are killed together with the table so that nothing outlives the launcher.
class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable& other);
  ProcessTable& operator=(const ProcessTable& other);

  void set(const std::string& path, int pid);
  void erase(const std::string& path);
  std::optional<int> find(const std::string& path) const;
  bool contains(const std::string& path) const { return find(path).has_value(); }
  std::map<std::string, int> entries() const;
  std::size_t size() const;

  void addCompanion(int pid);
  std::vector<int> companions() const;

 private:
  mutable Mutex mutex_;
  std::map<std::string, int> entries_ GUARDED_BY(mutex_);
  std::vector<int> companions_ GUARDED_BY(mutex_);
};

struct RunState {
  RunFlag keep_alive{true};
  std::atomic<bool> endApplicationCalled{false};
  std::atomic<bool> firstEngine{true};
  std::atomic<bool> train{true};
  std::atomic<bool> Build_mode{false};
  std::atomic<bool> RootCause_train{false};
  std::atomic<bool> RC_enabled{false};
  AtomicValue<std::string> Shift{std::string("1")};
  AtomicValue<std::string> current_shift{std::string("1")};
  ProcessTable pidMap;
  AtomicValue<std::string> Api_key_Flag{std::string()};
  AtomicValue<std::string> JavaCommand{std::string()};
  std::atomic<int> UIPID{0};
};

// The launcher's one run state.
RunState& runState();

} // namespace vantrel::launcher
