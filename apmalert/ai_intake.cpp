/*
 * Two loops joined only by the channel queue: one decodes payloads and pushes their records, the
 * other pops records and steps the monitor. A failed payload or record is logged and skipped, so
 * neither loop ends on an error.
 */
#include "ai_intake.h"

#include <chrono>

#include "alert_constants.h"
#include "marrow_message.h"
#include "util/text.h"

namespace vantrel::apmalert {

void subscribeMarrowOuput(MessageSubscription& subscription, ChannelQueue& queue, const Clock& clock,
                          logging::TaskLog& log, std::stop_token stop) {
  log.info(kListeningLog);
  subscription.subscribe();
  // The token is checked between payloads only, so a payload received while stop is triggered is
  // still decoded and queued.
  while (!stop.stop_requested()) {
    auto payload = subscription.next();
    if (!payload) {
      log.error(text::joinPieces(kSubscriberErrorLog, payload.error()));
      clock.sleepFor(std::chrono::seconds(1));
      continue;
    }
    auto message = parseStringToChannelStruct(*payload);
    if (!message) {
      log.warning(text::joinPieces(kParseErrorLog, message.error()));
      continue;
    }
    for (Channel& record : channelRecords(*message)) {
      if (!queue.push(std::move(record))) return; // closed: the process is going away
    }
  }
}

void processQueue(ChannelQueue& queue, ThresholdMonitor& monitor, logging::TaskLog& log) {
  log.info(kMonitoringStartedLog);
  while (auto record = queue.pop()) {
    if (auto step = monitor.processData(record->name, record->value); !step) {
      log.info(std::string(kProcessingErrorLog) + text::toV(*record));
    }
  }
}

} // namespace vantrel::apmalert
