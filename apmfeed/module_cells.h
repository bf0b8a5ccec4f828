#pragma once
// Values shared between the data module's tasks that are captured from the raw stream and
// written into the messages the module builds itself.
//
// Threads: each cell is read and replaced whole under its own lock; safe from any thread.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "util/atomic_value.h"
#include "util/mutex.h"

namespace vantrel::apmfeed {

// A map that tasks share, each call under one lock.
class ConcurrentJsonMap {
 public:
  void store(const std::string& key, nlohmann::json value) {
    MutexLock lock(mutex_);
    values_[key] = std::move(value);
  }
  std::map<std::string, nlohmann::json> snapshot() const {
    MutexLock lock(mutex_);
    return values_;
  }

 private:
  mutable Mutex mutex_;
  std::map<std::string, nlohmann::json> values_ GUARDED_BY(mutex_);
};

struct ModuleCells {
  AtomicValue<std::string> GlobalPayloadTopic;
  AtomicValue<std::string> GlobalPayloadProfileKey;
  ConcurrentJsonMap GlobalPayloadMetadata;
};

} // namespace vantrel::apmfeed
