#pragma once
// The four bus operations every part of the alert module uses to publish, read and write, over
// the module's one shared Redis client. An interface so that tasks can be tested with a stub and
// measured against the real thing.

#include <string>
#include <string_view>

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
  // SET through the secure bus, no expiry; failures are not reported.
  virtual void redis_set_key(std::string_view key, std::string_view value) = 0;
};

} // namespace vantrel::apmalert
