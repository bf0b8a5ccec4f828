#pragma once
// What the feeds need from the feed-info client: the device of a batch and the channel
// definition ids the client has stored. An interface so that the feeds can be built and tested
// apart from the cloud API.

#include <string>
#include <string_view>

namespace vantrel::apmfeed {

class FeedIdentity {
 public:
  virtual ~FeedIdentity() = default;
  // The device id for a batch of this environment, service and profile key (empty when none
  // was obtained). Called from the three feed tasks at once.
  virtual std::string deviceId(std::string_view environment, std::string_view serviceName,
                               std::string_view profileKey) = 0;
  // The stored channel definition ids; empty text until the client has stored them.
  virtual std::string monitorChannelDefinitionId() const = 0;
  virtual std::string metricsChannelDefinitionId() const = 0;
};

} // namespace vantrel::apmfeed
