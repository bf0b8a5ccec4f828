#pragma once
// The parts of a feed message that all three feeds share: the batch fields at the head of every
// row and the envelope around a batch's rows.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "constants.h"
#include "feed_identity.h"
#include "structs/feed.h"
#include "structs/metadata.h"

namespace vantrel::apmfeed {

// Fills the row fields that come from the batch metadata (monitor and metric rows alike), of a
// full record (structs::Metadata) or a feed record.
template <typename Row, typename Metadata>
void fillBatchFields(Row& row, const Metadata& metadata) {
  row.use_case_id = USE_CASE_NAME;
  row.environment = metadata.service.environment;
  row.hostname = metadata.system.hostname;
  row.platform = metadata.system.platform;
  row.service_name = metadata.service.name;
  row.service_type = metadata.service.language.name;
}

// Whether `member` is one of the fields of a row that fillBatchFields writes or the device id, which
// all rows of a batch share.
template <typename Row, typename Member>
constexpr bool isBatchField(Member Row::*member) {
  if constexpr (std::is_same_v<Member, std::string>) {
    for (const auto batchField : {&Row::device_id, &Row::use_case_id, &Row::environment, &Row::hostname,
                                  &Row::platform, &Row::service_name, &Row::service_type}) {
      if (member == batchField) return true;
    }
  }
  return false;
}

// The envelope of a batch's rows: the metrics channel definition id when `kind` is exactly
// "metrics", the monitoring one for any other kind.
// fillFeedEnvelope writes it into a message (the feed tasks' envelope, which holds no rows: its
// text heads the rows they write); createFeed makes a new one.
template <typename Row>
void fillFeedEnvelope(structs::MQTTMsg<Row>& message, std::string deviceId, std::string_view kind,
                      const FeedIdentity& identity) {
  message.apikey = "";
  message.feedid = "";
  message.identifier.device_id = std::move(deviceId);
  message.channel_definition_id = kind == kMetricsFeedKind ? identity.metricsChannelDefinitionId()
                                                           : identity.monitorChannelDefinitionId();
}

template <typename Row>
structs::MQTTMsg<Row> createFeed(std::string deviceId, std::vector<Row> rows, std::string_view kind,
                                 const FeedIdentity& identity) {
  structs::MQTTMsg<Row> message;
  message.feed = std::move(rows);
  fillFeedEnvelope(message, std::move(deviceId), kind, identity);
  return message;
}

} // namespace vantrel::apmfeed
