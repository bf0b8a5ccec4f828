#include "bus_publishing.h"

#include <string>

#include "constants.h"
#include "json/encode.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

std::string_view feedChannel(std::string_view kind) {
  return kind == kMetricsFeedKind ? METRICS_REDIS_TO_EXPORTER : MONITOR_REDIS_TO_EXPORTER;
}

void pub_external_redis(FeedQueue& feeds, PlainPublisher& publisher, logging::TaskLog& log) {
  log.info(texts::kPublisherStart);
  std::string buffer; // reused: its capacity settles at the size of the largest message
  while (auto item = feeds.pop()) {
    const std::string_view channel = feedChannel(item->Type);
    buffer.clear();
    json::appendJson(buffer, item->Data);
    if (buffer.empty()) {
      feeds.recycle(std::move(*item));
      continue;
    }
    const Result<void> published = publisher.publish(channel, buffer);
    if (!published) {
      log.warning(text::joinPieces(texts::kPublishFailed, published.error()));
    } else {
      log.info(text::joinPieces(texts::kPublished, channel));
    }
    if (buffer.capacity() > kRetainedBufferLimit) buffer = std::string();
    feeds.recycle(std::move(*item));
  }
}

void pub_external_redis_data(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log) {
  const std::string_view channel = APPLICATION_MONITORING_RAW_REPEATER_REDIS_TOPIC;
  const Result<void> published = publisher.publish(channel, message);
  if (!published) {
    log.info(text::joinPieces(texts::kPublishDataFailed, channel, texts::kPublishDataFailedErr,
                              published.error()));
  } else {
    log.info(text::joinPieces(texts::kPublished, channel));
  }
}

} // namespace vantrel::apmfeed
