#include "ai_intake.h"

#include <chrono>
#include <vector>

#include "alert_constants.h"
#include "marrow_message.h"
#include "util/value_text.h"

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
  std::vector<Channel> batch;
  std::vector<std::string_view> names;
  while (auto record = queue.pop()) {
    // The records already waiting go along, so that their thresholds are read in one round trip
    // rather than one per value; each value still meets thresholds read after it was queued.
    batch.clear();
    batch.push_back(std::move(*record));
    while (batch.size() < kThresholdReadBatch) {
      auto next = queue.tryPop();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    names.clear();
    for (const Channel& channel : batch) names.push_back(channel.name);
    std::vector<Result<Thresholds>> thresholds = monitor.readThresholds(names);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (auto step = monitor.processData(batch[i].name, batch[i].value, std::move(thresholds[i])); !step) {
        log.info(std::string(kProcessingErrorLog) + text::toV(batch[i]));
      }
    }
  }
}

} // namespace vantrel::apmalert
