#pragma once
// The listeners of the raw intake: each loops on one subscription for the life of the process,
// logs every receipt and hands the message on at once, so that the bus is read as fast as it
// delivers; the bounded queue behind a listener is the only place where it waits.
//
// Receive errors: a lost connection is logged and subscribed again at once, so that as little
// as possible is missed; when receiving fails again straight after, the listener pauses one
// second before each further attempt.
//
// Threads: one thread per listener, the only user of its MessageSource. A listener ends when its
// stop token is triggered or its queue is closed (tests); in the program neither happens.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "bus_ports.h"
#include "constants.h"
#include "queues/pipeline_queues.h"

namespace vantrel::apmfeed {

// Log texts of a listener; an empty one is not logged.
struct ListenerTexts {
  std::string_view start;
  std::string_view receipt;
};

// The shared loop: logs the start text, then per message the receipt text and `handle`; stops
// when `handle` returns false or `stop` is triggered.
void runListener(const ListenerTexts& texts, MessageSource& source, logging::TaskLog& log,
                 const std::function<bool(std::string&&)>& handle, std::stop_token stop = {},
                 std::chrono::milliseconds errorPause = kReceiveErrorPause);

// "StreamRawAMData" into RedisRawDataQueue (towards holding and forwarding).
void subscribeStreamRawData(MessageSource& source, GenericQueue& redisRawData, logging::TaskLog& log,
                            std::stop_token stop = {});
// "RawAMData" into RawDataQueue (towards the feeds).
void subscribeRawData(MessageSource& source, GenericQueue& rawData, logging::TaskLog& log,
                      std::stop_token stop = {});
// "ReleaseData": each message is handled in this thread by `release`.
void subscribeReleaseData(MessageSource& source, logging::TaskLog& log,
                          const std::function<void(std::string&&)>& release, std::stop_token stop = {});

} // namespace vantrel::apmfeed
