#pragma once
// The two tasks between the AI engine and the threshold state machine.
//
// Threads: subscribeMarrowOuput runs on the intake thread and is the only producer of the
// channel queue (capacity 100); processQueue runs on the monitoring thread and is its only
// consumer, so a channel's values reach the state machine one at a time and in the order they
// were queued. A full queue makes the intake wait; meanwhile messages wait in the Redis
// connection. Both tasks loop until the process ends (tests stop them by closing the queue or
// through the stop token).

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "clock.h"
#include "queues/ai_ingestion_queue.h"
#include "threshold_monitor.h"
#include "util/error.h"

namespace vantrel::apmalert {

// The subscription to the AI engine's output channel, deciphered.
class MessageSubscription {
 public:
  virtual ~MessageSubscription() = default;
  // Subscribes; does not fail (connection problems show up in next()).
  virtual void subscribe() = 0;
  // Blocks until the next message; an error when receiving failed (the subscription recovers by
  // itself, so the caller just asks again). Called from one thread only.
  virtual Result<std::string> next() = 0;
};

// Subscribes and hands every payload to `handle` until `stop` is triggered or `handle` returns
// false. A receive error is logged at error level as `errorPrefix` followed by the error and
// retried after a second (the subscription recovers by itself).
template <typename Handle>
void receiveEach(MessageSubscription& subscription, const Clock& clock, logging::TaskLog& log,
                 std::string_view errorPrefix, const std::stop_token& stop, Handle&& handle) {
  subscription.subscribe();
  while (!stop.stop_requested()) {
    auto payload = subscription.next();
    if (!payload) {
      log.error(std::string(errorPrefix) + payload.error().message());
      clock.sleepFor(std::chrono::seconds(1));
      continue;
    }
    if (!handle(*payload)) return;
  }
}

// The intake task: every message is split into one record per channel and queued. Receive errors
// are logged and retried once a second; undecodable messages are logged and dropped whole.
void subscribeMarrowOuput(MessageSubscription& subscription, ChannelQueue& queue, const Clock& clock,
                          logging::TaskLog& log, std::stop_token stop = {});

// The monitoring task: every queued record goes through the state machine; a failed step is
// logged with its record. Returns only when the queue is closed and drained.
void processQueue(ChannelQueue& queue, ThresholdMonitor& monitor, logging::TaskLog& log);

} // namespace vantrel::apmalert
