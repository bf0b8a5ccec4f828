/*
 * Answers the feeds' identity questions by forwarding to the feed-info client; it keeps no state
 * of its own, so an id the client stores later shows up at the next call.
 */
#include "feed_info_identity.h"

#include "feedinfo/feed_info_cells.h"
#include "feedinfo/feed_info_client.h"

namespace vantrel::apmfeed {

std::string FeedInfoIdentity::deviceId(std::string_view environment, std::string_view serviceName,
                                       std::string_view profileKey) {
  return feedinfo::getDeviceId(environment, serviceName, profileKey);
}

std::string FeedInfoIdentity::monitorChannelDefinitionId() const {
  return feedinfo::MONITOR_CHANNEL_DEFINITION_ID.loadOr("");
}

std::string FeedInfoIdentity::metricsChannelDefinitionId() const {
  return feedinfo::METRICS_CHANNEL_DEFINITION_ID.loadOr("");
}

} // namespace vantrel::apmfeed
