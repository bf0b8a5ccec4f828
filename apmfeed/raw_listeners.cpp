/*
 * Reads messages from a bus source in one shared loop, runListener, and hands each to a handler.
 * The stream and raw listeners push into their queue, so a full queue holds up the loop and a
 * closed one ends it. The release listener runs its callback instead, so the next message waits
 * until that returns.
 */
#include "raw_listeners.h"

#include "constants.h"
#include "util/task.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

void runListener(const ListenerTexts& texts, MessageSource& source, logging::TaskLog& log,
                 const std::function<bool(std::string&&)>& handle, std::stop_token stop,
                 std::chrono::milliseconds errorPause) {
  if (!texts.start.empty()) log.info(texts.start);
  bool failedBefore = false;
  // A stop does not interrupt a receive that is waiting here; that call has to return before the
  // loop sees it.
  while (!stop.stop_requested()) {
    Result<std::string> message = source.receive();
    if (!message) {
      log.error(text::joinPieces(texts::kSubscriberError, message.error()));
      // The first failure is usually a lost connection: receive again (which subscribes again)
      // at once. Failures in a row are paced.
      if (failedBefore && !pauseUnlessStopped(errorPause, stop)) return;
      failedBefore = true;
      continue;
    }
    // A message ends a row of failures: after error, message, error there is no pause, while the
    // second of two errors in a row is paced.
    failedBefore = false;
    if (!texts.receipt.empty()) log.info(texts.receipt);
    if (!handle(std::move(*message))) return;
  }
}

void subscribeStreamRawData(MessageSource& source, GenericQueue& redisRawData, logging::TaskLog& log,
                            std::stop_token stop) {
  runListener(
      {texts::kStreamListenerStart, texts::kStreamListenerReceipt}, source, log,
      [&](std::string&& message) { return redisRawData.push(GenericData{std::move(message)}); }, stop);
}

void subscribeRawData(MessageSource& source, GenericQueue& rawData, logging::TaskLog& log,
                      std::stop_token stop) {
  runListener(
      {texts::kRawListenerStart, texts::kRawListenerReceipt}, source, log,
      [&](std::string&& message) { return rawData.push(GenericData{std::move(message)}); }, stop);
}

void subscribeReleaseData(MessageSource& source, logging::TaskLog& log,
                          const std::function<void(std::string&&)>& release, std::stop_token stop) {
  runListener(
      {texts::kReleaseListenerStart, texts::kReleaseListenerReceipt}, source, log,
      [&](std::string&& message) {
        release(std::move(message));
        // No queue can close behind this listener, so only the stop token ends it.
        return true;
      },
      stop);
}

} // namespace vantrel::apmfeed
