#include "bus_publishing.h"

#include <string>

#include "constants.h"
#include "json/encode.h"
#include "util/memory_trim.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

// The rows are written straight into `buffer`; only a row that opens the next message is copied.
std::size_t writeFeedMessages(structs::FeedMessage& message, std::size_t limit, std::string& buffer,
                              const std::function<void(std::string_view)>& send) {
  using Row = json::RawJson;
  // The envelope is the message's text with an empty feed, which is written as null at its end.
  std::string envelope;
  std::vector<Row> rows = std::move(message.feed);
  message.feed.clear();
  json::appendJson(envelope, message);
  message.feed = std::move(rows);
  constexpr std::string_view kEmptyFeedTail = "null}";
  if (message.feed.empty() || !envelope.ends_with(kEmptyFeedTail)) {
    buffer.clear();
    json::appendJson(buffer, message);
    send(std::string_view(buffer));
    return 1;
  }
  const std::string_view head = std::string_view(envelope).substr(0, envelope.size() - kEmptyFeedTail.size());
  constexpr std::string_view kTail = "]}";

  std::size_t sent = 0;
  std::size_t rowsInBuffer = 0;
  buffer.assign(head);
  buffer += '[';
  for (const Row& row : message.feed) {
    const std::size_t rowStart = buffer.size();
    if (rowsInBuffer > 0) buffer += ',';
    json::appendJson(buffer, row);
    if (rowsInBuffer > 0 && buffer.size() + kTail.size() > limit) {
      // The row does not fit: the message goes out without it and the row opens the next one.
      std::string opening(buffer, rowStart + 1);
      buffer.resize(rowStart);
      buffer += kTail;
      send(std::string_view(buffer));
      ++sent;
      buffer.assign(head);
      buffer += '[';
      buffer += opening;
      rowsInBuffer = 0;
    }
    ++rowsInBuffer;
  }
  buffer += kTail;
  send(std::string_view(buffer));
  return sent + 1;
}

std::string_view feedChannel(std::string_view kind) {
  return kind == kMetricsFeedKind ? METRICS_REDIS_TO_EXPORTER : MONITOR_REDIS_TO_EXPORTER;
}

void pub_external_redis(FeedQueue& feeds, PlainPublisher& publisher, logging::TaskLog& log,
                        std::size_t maxMessageBytes) {
  log.info(texts::kPublisherStart);
  std::string buffer; // reused: its capacity settles at the size of the largest message
  while (auto item = feeds.pop()) {
    const std::string_view channel = feedChannel(item->Type);
    const auto publish = [&](std::string_view text) {
      if (text.empty()) return;
      const Result<void> published = publisher.publish(channel, text);
      if (!published) {
        log.warning(text::joinPieces(texts::kPublishFailed, published.error()));
      } else {
        log.info(text::joinPieces(texts::kPublished, channel));
      }
    };
    const std::size_t messages = writeFeedMessages(item->Data, maxMessageBytes, buffer, publish);
    const bool outsized = messages > 1 || buffer.capacity() > kRetainedBufferLimit;
    if (buffer.capacity() > kRetainedBufferLimit) std::string().swap(buffer);
    feeds.recycle(std::move(*item));
    // The batch and the rows of an outsized message are freed by now; their pages go back to the
    // system instead of staying with the process.
    if (outsized) giveFreeMemoryBack();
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
