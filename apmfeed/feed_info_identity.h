#pragma once
// The feeds' identity from the feed-info client: the device id asked once per process, and the
// channel definition ids from the client's cells.

#include "feed_identity.h"

namespace vantrel::apmfeed {

class FeedInfoIdentity final : public FeedIdentity {
 public:
  std::string deviceId(std::string_view environment, std::string_view serviceName,
                       std::string_view profileKey) override;
  std::string monitorChannelDefinitionId() const override;
  std::string metricsChannelDefinitionId() const override;
};

} // namespace vantrel::apmfeed
