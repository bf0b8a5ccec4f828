#include "bus_publishing.h"

#include <string>

#include "constants.h"
#include "util/memory_trim.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

std::size_t writeFeedMessages(const FeedText& message, std::size_t limit, std::string& buffer,
                              const std::function<void(std::string_view)>& send) {
  const std::size_t rows = message.rowCount();
  if (rows <= 1 || message.text().size() <= limit) {
    send(message.text());
    return 1;
  }
  // Rows that follow each other are one stretch of the text: each message is the head, '[', a
  // stretch and the tail.
  const std::string_view head = message.head();
  constexpr std::string_view kTail = "]}";
  const auto sendRows = [&](std::size_t first, std::size_t last) {
    buffer.assign(head);
    buffer += '[';
    buffer += message.rows(first, last);
    buffer += kTail;
    send(std::string_view(buffer));
  };
  std::size_t sent = 0;
  std::size_t first = 0;
  for (std::size_t next = 1; next < rows; ++next) {
    // Row `next` joins the message of rows [first, next) unless that would pass the limit.
    if (head.size() + 1 + message.rows(first, next + 1).size() + kTail.size() > limit) {
      sendRows(first, next);
      ++sent;
      first = next;
    }
  }
  sendRows(first, rows);
  return sent + 1;
}

std::string_view feedChannel(std::string_view kind) {
  return kind == kMetricsFeedKind ? METRICS_REDIS_TO_EXPORTER : MONITOR_REDIS_TO_EXPORTER;
}

void pub_external_redis(FeedQueue& feeds, PlainPublisher& publisher, logging::TaskLog& log,
                        std::size_t maxMessageBytes) {
  log.info(texts::kPublisherStart);
  std::string buffer; // for split messages, reused: its capacity settles at the limit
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
    const bool outsized = messages > 1 || buffer.capacity() > kRetainedBufferLimit ||
                          item->Data.capacity() > kRetainedBufferLimit;
    if (buffer.capacity() > kRetainedBufferLimit) std::string().swap(buffer);
    if (item->Data.capacity() > kRetainedBufferLimit) item->Data.release();
    feeds.recycle(std::move(*item));
    // The batch and the text of an outsized message are freed by now; their pages go back to the
    // system instead of staying with the process.
    if (outsized) giveFreeMemoryBack();
  }
}

void pub_external_redis_data(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log) {
  const std::string_view channel = APPLICATION_MONITORING_RAW_REPEATER_REDIS_TOPIC;
  const Result<void> published = publisher.publish(channel, message);
  if (!published) {
    // Logged as information, unlike a failed feed message, which is a warning.
    log.info(text::joinPieces(texts::kPublishDataFailed, channel, texts::kPublishDataFailedErr,
                              published.error()));
  } else {
    log.info(text::joinPieces(texts::kPublished, channel));
  }
}

} // namespace vantrel::apmfeed
