#pragma once
// Alert dispatch: what happens when the state machine reports a threshold crossing. Runs on the
// monitoring thread, one alert at a time.

#include <string_view>

#include "alert_bus.h"
#include "alert_log.h"
#include "notification_sender.h"
#include "structs/metadata.h"
#include "util/error.h"

namespace vantrel::apmalert {

class AlertDispatcher final : public NotificationSender {
 public:
  // `bus` and `log` must outlive the dispatcher.
  AlertDispatcher(AlertBus& bus, AlertLog& log) : bus_(bus), log_(log) {}

  // Refuses an empty channel name; reads the service metadata and, when that fails, logs the
  // warning and returns its error with nothing sent.
  Result<void> SendNotification(std::string_view channelName, std::string_view notificationType,
                                double average, double threshold) override;

  // The "metadata" key, decoded. Fails when the key cannot be read or is not a JSON object;
  // members of the wrong type are left empty.
  Result<structs::Metadata> getMetadata();

 private:
  AlertBus& bus_;
  AlertLog& log_;
};

} // namespace vantrel::apmalert
