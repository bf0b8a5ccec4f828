#pragma once
// The four bus operations every part of the alert module uses to publish, read and write, over
// the module's one shared Redis client. An interface so that tasks can be tested with a stub and
// measured against the real thing.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vantrel::apmalert {

class AlertBus {
 public:
  virtual ~AlertBus() = default;
  // Plain PUBLISH, never enciphered. Logs the outcome; reports nothing to the caller.
  virtual void pub_unsafe(std::string_view channel, std::string_view message) = 0;
  // PUBLISH through the secure bus. Logs the outcome; reports nothing to the caller.
  virtual void pub_safe(std::string_view channel, std::string_view message) = 0;
  // GET through the secure bus; a missing key gives the client's not-found error.
  virtual Result<std::string> redis_get_key(std::string_view key) = 0;
  // redis_get_key of every key, one result each in order; the bus over Redis sends them in one
  // round trip.
  virtual std::vector<Result<std::string>> redis_get_keys(std::span<const std::string_view> keys) {
    std::vector<Result<std::string>> values;
    values.reserve(keys.size());
    for (const std::string_view key : keys) values.push_back(redis_get_key(key));
    return values;
  }
  // SET through the secure bus, no expiry; failures are not reported.
  virtual void redis_set_key(std::string_view key, std::string_view value) = 0;
};

} // namespace vantrel::apmalert
