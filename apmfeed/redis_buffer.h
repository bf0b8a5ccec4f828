#pragma once
// DataBuffer: raw APM records kept in the local Redis for a sliding window, per category (all
// metric sets, or the transactions of one name) and minute, until a release takes them out.
//
// Keys (all expire the window plus 300 s after their last write):
//   "<prefix>:<category>:<minute>:<n>"  list n of a minute, one JSON text per record; list 1 fills
//                                        up to the chunk limit, then list 2, and so on
//   "index:<category>"                  sorted set of the minute keys, scored by the minute
//   hashes named by the caller          field -> JSON text (spans by parent, released marks)
//
// Every multi-step operation runs in Redis as one script, so that a write and a release of the
// same category never interleave: a record is either released or still held afterwards. A
// message's writes are one script call; a release renames the window's lists away in one step and
// then reads and deletes them in one round trip, so Redis never copies the records through the
// script.
//
// Threads: any number of threads may use one buffer. The only state in the process is the
// release-cooldown map, under its own lock, which is never held during a Redis call.

#include <simdjson.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/redis_client.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::apmfeed {

// The JSON texts of records, in order; parsed records always encode.
std::vector<std::string> marshalBatch(std::span<const simdjson::dom::element> records);

// Records of one category for one write.
struct CategoryRecords {
  std::string category;
  std::vector<std::string> records; // JSON texts of objects
};

// What a release took out of the buffer.
struct ReleasedRecords {
  std::vector<std::string> records;     // JSON texts of objects, by minute, list and arrival
  std::vector<std::string> unreadLists; // keys of the window that are not lists; left in place
  std::vector<std::string> failures;    // taken lists that could not be read, with the reason
};

class DataBuffer {
 public:
  struct Options {
    std::size_t chunkLimit;
    std::string prefix;
    // Whole Unix seconds; tests set the clock.
    std::function<std::int64_t()> now;
  };
  static Options defaultOptions();

  DataBuffer(platform::RedisClient& rdb, std::chrono::nanoseconds windowSize,
             Options options = defaultOptions());

  // Stores `records` under `category` and answers false; answers true (needToStream) without
  // storing while the category is in its release cooldown.
  Result<bool> Add(std::string_view category, std::span<const std::string> records) EXCLUDES(mutex_);
  Result<bool> AddOne(std::string_view category, const std::string& record) EXCLUDES(mutex_);
  // Several categories in one round trip; one answer per group, in order.
  std::vector<Result<bool>> AddGroups(std::span<const CategoryRecords> groups) EXCLUDES(mutex_);

  // Takes out the category's records of the window (minutes whose start lies within the last
  // window, both ends included) and starts its release cooldown of one window. Fails, starting no
  // cooldown, only when the index cannot be read.
  Result<ReleasedRecords> Release(std::string_view category) EXCLUDES(mutex_);

  // Stores `valueJson` (none: the JSON text null) in hash `key` under `field`.
  Result<void> AppendHash(std::string_view key, std::string_view field,
                          std::optional<std::string_view> valueJson);
  // The values of hash `key` that are JSON objects (null counts as an empty object), deleted
  // after the read when `deleteAfterPull`.
  Result<std::vector<std::string>> GetAllHash(std::string_view key, bool deleteAfterPull);

  // Span bookkeeping of hold mode in one round trip: each span (hash key, field, JSON text) is
  // written as AppendHash does, then each hash of `readKeys` is read as GetAllHash does, without
  // deleting. Answers the reads, in order; span writes that fail are not reported.
  struct HashEntry {
    std::string key;
    std::string field;
    std::string valueJson;
  };
  Result<std::vector<Result<std::vector<std::string>>>> appendAndRead(std::span<const HashEntry> writes,
                                                                      std::span<const std::string> readKeys);

  // For each id, at once: marks hash `markKey(id)` with field id -> null and takes every value of
  // hash `takeKey(id)` (read and delete as one step, so that a value written meanwhile is either
  // taken or stays). One answer per id, in order.
  struct MarkAndTake {
    std::string markKey;
    std::string field;
    std::string takeKey;
  };
  Result<std::vector<Result<std::vector<std::string>>>> markAndTake(std::span<const MarkAndTake> items);

  std::chrono::nanoseconds windowSize() const { return windowSize_; }
  // Categories whose cooldown is remembered (ended ones are forgotten as the map grows).
  std::size_t cooldownCount() const EXCLUDES(mutex_);

 private:
  bool inCooldown(std::string_view category, std::int64_t now) const EXCLUDES(mutex_);
  void startCooldown(std::string_view category, std::int64_t now) EXCLUDES(mutex_);
  std::string expirySeconds() const;
  // A prefix no other call uses, for the keys that a take renames its data to.
  std::string takenKeyPrefix();
  // Reads and deletes taken keys (lists, or else hashes) in one round trip: per key its object
  // texts or the error; an empty key name reads as nothing.
  Result<std::vector<Result<std::vector<std::string>>>> readTaken(std::span<const std::string> keys,
                                                                  bool lists);

  platform::RedisClient& rdb_;
  const std::chrono::nanoseconds windowSize_;
  const std::int64_t windowSeconds_;
  const Options options_;

  mutable Mutex mutex_;
  std::unordered_map<std::string, std::int64_t> cooldowns_ GUARDED_BY(mutex_);
};

} // namespace vantrel::apmfeed
