#include "structs/data_store.h"

#include <iterator>
#include <utility>

#include "util/task.h"

namespace vantrel::apmfeed {
namespace {

logging::TaskLog& cleanupLog(const DataStore::Options& options) {
  static logging::ModuleTaskLog moduleLog;
  return options.log != nullptr ? *options.log : moduleLog;
}

} // namespace

DataStore::DataStore(std::size_t maxSize, std::chrono::milliseconds ttl, Options options)
    : maxSize_(maxSize),
      ttl_(ttl),
      options_(std::move(options)),
      cleanupThread_(startTask("dataStoreSweep", cleanupLog(options_),
                               [this](std::stop_token stop) { cleanup(std::move(stop)); })) {}

DataStore::~DataStore() {
  // Wakes the sleeping sweep (the wait watches the stop token) before the thread is joined.
  cleanupThread_.request_stop();
}

void DataStore::Set(std::string_view key, std::string_view value) {
  const std::uint64_t hash = EntryIndex<DataStruct>::hashOf(key);
  WriterLock lock(mutex_);
  // Read the clock under the lock so that the expiry order stays the order of writes.
  const Clock::time_point now = options_.now();
  if (index_.size() >= maxSize_) removeExpired(now);
  if (DataStruct* found = index_.find(key, hash)) {
    // A fresh write moves the entry to the young end of the expiry order.
    found->Data.assign(value);
    found->Expiration = now + ttl_;
    entries_.splice(entries_.end(), entries_, found->self);
    return;
  }
  if (!entries_.empty() && index_.size() >= options_.ceiling) {
    // At the ceiling the oldest entry goes; its list node and texts take the new one, so that a
    // store kept full by a steady stream of ids allocates nothing.
    index_.erase(&entries_.front());
    entries_.splice(entries_.end(), entries_, entries_.begin());
    DataStruct& reused = entries_.back();
    reused.key.assign(key);
    reused.Data.assign(value);
    reused.Expiration = now + ttl_;
    reused.keyHash = hash;
    index_.insert(&reused);
    return;
  }
  entries_.push_back(DataStruct{std::string(key), std::string(value), now + ttl_, hash});
  entries_.back().self = std::prev(entries_.end());
  index_.insert(&entries_.back());
  while (index_.size() > options_.ceiling) eraseOldest();
}

std::optional<std::string> DataStore::Get(std::string_view key) const {
  const std::uint64_t hash = EntryIndex<DataStruct>::hashOf(key);
  const Clock::time_point now = options_.now();
  ReaderLock lock(mutex_);
  const DataStruct* found = index_.find(key, hash);
  if (found == nullptr || now > found->Expiration) return std::nullopt;
  return found->Data;
}

std::size_t DataStore::size() const {
  ReaderLock lock(mutex_);
  return index_.size();
}

void DataStore::cleanup(std::stop_token stop) {
  while (pauseUnlessStopped(options_.sweepInterval, stop)) {
    WriterLock lock(mutex_);
    removeExpired(options_.now());
  }
}

void DataStore::removeExpired(Clock::time_point now) {
  while (!entries_.empty() && entries_.front().Expiration < now) eraseOldest();
}

void DataStore::eraseOldest() {
  index_.erase(&entries_.front());
  entries_.pop_front();
}

} // namespace vantrel::apmfeed
