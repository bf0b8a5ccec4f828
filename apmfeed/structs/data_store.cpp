#include "structs/data_store.h"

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
  WriterLock lock(mutex_);
  // Read the clock under the lock so that the expiry order stays the order of writes.
  const Clock::time_point now = options_.now();
  if (store_.size() >= maxSize_) removeExpired(now);
  const auto found = store_.find(key);
  if (found != store_.end()) {
    // A fresh write moves the entry to the young end of the expiry order.
    entries_.splice(entries_.end(), entries_, found->second);
    found->second->Data.assign(value);
    found->second->Expiration = now + ttl_;
    return;
  }
  if (!entries_.empty() && store_.size() >= options_.ceiling) {
    // At the ceiling the oldest entry goes; its list node, texts and map node take the new one,
    // so that a store kept full by a steady stream of ids allocates nothing.
    auto node = store_.extract(entries_.front().key);
    entries_.splice(entries_.end(), entries_, entries_.begin());
    DataStruct& reused = entries_.back();
    reused.key.assign(key);
    reused.Data.assign(value);
    reused.Expiration = now + ttl_;
    node.key() = reused.key;
    node.mapped() = std::prev(entries_.end());
    store_.insert(std::move(node));
    return;
  }
  entries_.push_back(DataStruct{std::string(key), std::string(value), now + ttl_});
  const auto entry = std::prev(entries_.end());
  store_.emplace(entry->key, entry);
  while (store_.size() > options_.ceiling) eraseOldest();
}

std::optional<std::string> DataStore::Get(std::string_view key) const {
  const Clock::time_point now = options_.now();
  ReaderLock lock(mutex_);
  const auto found = store_.find(key);
  if (found == store_.end() || now > found->second->Expiration) return std::nullopt;
  return found->second->Data;
}

std::size_t DataStore::size() const {
  ReaderLock lock(mutex_);
  return store_.size();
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
  store_.erase(entries_.front().key);
  entries_.pop_front();
}

} // namespace vantrel::apmfeed
