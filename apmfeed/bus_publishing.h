#pragma once
// The module's two publishers, both plain whatever the bus encryption setting: feed messages for
// the exporter, and stream envelopes re-published on "RawAMData" (forwarded, released and
// aggregated records).
//
// Threads: pub_external_redis is the only consumer of FeedDataQueue; it sends each message's text
// as the feed task wrote it (only the parts of a split message are written, into one reused
// buffer), hands the message back to the queue for reuse, and ends when the queue is closed and
// drained. pub_external_redis_data
// runs in its caller's thread; the publisher behind it is shared and thread-safe. A failed
// publication is logged and the message is lost (no retry).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "constants.h"
#include "queues/pipeline_queues.h"

namespace vantrel::apmfeed {

// "am_metrics_data" for the kind "metrics" exactly, "am_monitor_data" for any other.
std::string_view feedChannel(std::string_view kind);

// Calls `send` with the text of `message` as it is; when the text is longer than `limit`, writes
// several messages into `buffer` instead, each with the same envelope and the next rows in order,
// none longer than the limit (a row that alone is longer goes out on its own). Returns the number
// of messages sent.
std::size_t writeFeedMessages(const FeedText& message, std::size_t limit, std::string& buffer,
                              const std::function<void(std::string_view)>& send);

// A feed message whose text would be longer than `maxMessageBytes` goes out as several complete
// messages of the same envelope, its rows in order (one "Published" line each).
void pub_external_redis(FeedQueue& feeds, PlainPublisher& publisher, logging::TaskLog& log,
                        std::size_t maxMessageBytes = kMaxFeedMessageBytes);

void pub_external_redis_data(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log);

} // namespace vantrel::apmfeed
