#include "bus_publishing.h"

#include <span>
#include <string>
#include <vector>

#include "constants.h"
#include "json/encode.h"
#include "util/memory_trim.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {
namespace {

// Gathers the text of `message` as pieces in `pieces` (the envelope's head written into
// `envelope`, the rows and their separators where they lie) and calls `send` with them; when the
// text would be longer than `limit`, sends several messages instead, each with the same envelope
// and the next rows in order, none longer than the limit (a row that alone is longer goes out on
// its own). Returns the number of messages sent. Nothing of the rows is copied.
template <typename Send>
std::size_t writeFeedMessages(structs::FeedMessage& message, std::size_t limit, std::string& envelope,
                              std::vector<std::string_view>& pieces, const Send& send) {
  // The envelope is the message's text with an empty feed, which is written as null at its end.
  std::vector<json::RawJson> rows = std::move(message.feed);
  message.feed.clear();
  envelope.clear();
  json::appendJson(envelope, message);
  message.feed = std::move(rows);
  constexpr std::string_view kEmptyFeedTail = "null}";
  pieces.clear();
  if (message.feed.empty() || !envelope.ends_with(kEmptyFeedTail)) {
    envelope.clear();
    json::appendJson(envelope, message);
    pieces.push_back(envelope);
    send(pieces);
    return 1;
  }
  const std::string_view head = std::string_view(envelope).substr(0, envelope.size() - kEmptyFeedTail.size());
  constexpr std::string_view kOpen = "[";
  constexpr std::string_view kComma = ",";
  constexpr std::string_view kTail = "]}";

  std::size_t sent = 0;
  std::size_t rowsInMessage = 0;
  std::size_t bytes = head.size() + kOpen.size();
  pieces.push_back(head);
  pieces.push_back(kOpen);
  for (const json::RawJson& row : message.feed) {
    if (rowsInMessage > 0 && bytes + kComma.size() + row.json.size() + kTail.size() > limit) {
      // The row does not fit: the message goes out without it and the row opens the next one.
      pieces.push_back(kTail);
      send(pieces);
      ++sent;
      pieces.resize(2); // the head and the opening bracket
      bytes = head.size() + kOpen.size();
      rowsInMessage = 0;
    }
    if (rowsInMessage > 0) {
      pieces.push_back(kComma);
      bytes += kComma.size();
    }
    pieces.push_back(row.json);
    bytes += row.json.size();
    ++rowsInMessage;
  }
  pieces.push_back(kTail);
  send(pieces);
  return sent + 1;
}

} // namespace

std::string_view feedChannel(std::string_view kind) {
  return kind == kMetricsFeedKind ? METRICS_REDIS_TO_EXPORTER : MONITOR_REDIS_TO_EXPORTER;
}

void pub_external_redis(FeedQueue& feeds, PlainPublisher& publisher, logging::TaskLog& log,
                        std::size_t maxMessageBytes) {
  log.info(texts::kPublisherStart);
  // Reused from one message to the next: the envelope's text and the pieces of a message.
  std::string envelope;
  std::vector<std::string_view> pieces;
  while (auto item = feeds.pop()) {
    const std::string_view channel = feedChannel(item->Type);
    std::size_t written = 0;
    const auto publish = [&](std::span<const std::string_view> text) {
      std::size_t bytes = 0;
      for (const std::string_view piece : text) bytes += piece.size();
      written += bytes;
      if (bytes == 0) return;
      const Result<void> published = publisher.publish(channel, text);
      if (!published) {
        log.warning(text::joinPieces(texts::kPublishFailed, published.error()));
      } else {
        log.info(text::joinPieces(texts::kPublished, channel));
      }
    };
    const std::size_t messages = writeFeedMessages(item->Data, maxMessageBytes, envelope, pieces, publish);
    const bool outsized = messages > 1 || written > kRetainedBufferLimit;
    if (outsized) pieces = std::vector<std::string_view>();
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
