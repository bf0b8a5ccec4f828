#pragma once
// DataStore: a map from text key to text value whose entries expire a fixed lifetime after their
// last write. The data module keeps one, TransactionRecorder, mapping transaction ids to names so
// that the span feed can name the parent of a span.
//
// Threads: Set, Get and size may be called from any thread. One cleanup task per store
// [dataStoreSweep] sweeps out expired entries every sweep interval; it ends when the store is
// destroyed. A reader/writer lock guards the entries: Set and the sweep write, Get reads; no other
// lock is taken while it is held.
//
// Expiry order: every entry has the same lifetime, so the order of last writes is the order of
// expiry. Entries are kept in that order, which makes a sweep cost only what it removes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Logging_Core/task_log.h"
#include "structs/entry_index.h"
#include "util/mutex.h"

namespace vantrel::apmfeed {

class DataStore {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds sweepInterval{std::chrono::seconds(60)};
    // Entries beyond this count are dropped oldest first, expired or not.
    std::size_t ceiling = std::numeric_limits<std::size_t>::max();
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Where the cleanup task reports a fault; nullptr: the module log.
    logging::TaskLog* log = nullptr;
  };

  // `maxSize` is the entry count from which a write first sweeps out expired entries (a
  // threshold, not a bound); `ttl` the lifetime of an entry from its last write. Starts the
  // cleanup thread.
  DataStore(std::size_t maxSize, std::chrono::milliseconds ttl, Options options);
  DataStore(std::size_t maxSize, std::chrono::milliseconds ttl) : DataStore(maxSize, ttl, Options{}) {}
  ~DataStore();
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // Stores `value` under `key` with a fresh lifetime, replacing an older entry of that key.
  // When the store holds maxSize entries or more it first removes the expired ones.
  void Set(std::string_view key, std::string_view value) EXCLUDES(mutex_);
  // The value of `key`, or nothing when it is absent or its lifetime has passed (an expired
  // entry is left for the next sweep).
  std::optional<std::string> Get(std::string_view key) const EXCLUDES(mutex_);

  std::size_t size() const EXCLUDES(mutex_);

 private:
  struct DataStruct {
    std::string key;
    std::string Data;
    Clock::time_point Expiration;
    std::uint64_t keyHash = 0;              // EntryIndex::hashOf(key)
    std::list<DataStruct>::iterator self{}; // where it lies in entries_, for moving it

    std::string_view keyText() const { return key; }
  };
  using Entries = std::list<DataStruct>; // oldest write first

  void cleanup(std::stop_token stop);
  void removeExpired(Clock::time_point now) REQUIRES(mutex_);
  void eraseOldest() REQUIRES(mutex_);

  const std::size_t maxSize_;
  const Clock::duration ttl_;
  const Options options_;

  mutable SharedMutex mutex_;
  Entries entries_ GUARDED_BY(mutex_);
  // Every entry of entries_ by its key (list nodes never move).
  EntryIndex<DataStruct> index_ GUARDED_BY(mutex_);

  std::jthread cleanupThread_; // last: starts after everything above exists
};

} // namespace vantrel::apmfeed
