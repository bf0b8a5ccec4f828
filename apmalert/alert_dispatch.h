#pragma once
// Alert dispatch: what happens when the state machine reports a threshold crossing. Runs on the
// monitoring thread, one alert at a time.

#include <string_view>

#include "Logging_Core/task_log.h"
#include "alert_bus.h"
#include "notification_sender.h"
#include "structs/metadata.h"
#include "util/error.h"

namespace vantrel::apmalert {

class AlertFlow;

class AlertDispatcher final : public NotificationSender {
 public:
  // `bus`, `log` and `flow` must outlive the dispatcher. Without a flow nothing is sent after the
  // metadata has been read.
  AlertDispatcher(AlertBus& bus, logging::TaskLog& log, AlertFlow* flow = nullptr)
      : bus_(bus), log_(log), flow_(flow) {}

  // Refuses an empty channel name; reads the service metadata and, when that fails, logs the
  // warning and returns its error with nothing sent.
  Result<void> SendNotification(std::string_view channelName, std::string_view notificationType,
                                double average, double threshold) override;

  // The "metadata" key, decoded. Fails when the key cannot be read or is not a JSON object;
  // members of the wrong type are left empty.
  Result<structs::Metadata> getMetadata();

 private:
  AlertBus& bus_;
  logging::TaskLog& log_;
  AlertFlow* flow_;
};

} // namespace vantrel::apmalert
