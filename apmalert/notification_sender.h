#pragma once
// The seam between the threshold state machine and the alert dispatch.

#include <string_view>

#include "util/error.h"

namespace vantrel::apmalert {

inline constexpr std::string_view kHardNotification = "hard";
inline constexpr std::string_view kSoftNotification = "soft";

class NotificationSender {
 public:
  virtual ~NotificationSender() = default;
  // Turns one threshold crossing of `channelName` into an alert. `notificationType` is "hard" or
  // "soft"; `average` is the window average and `threshold` the threshold it crossed. Called on
  // the monitoring thread; returns when the alert is done.
  virtual Result<void> SendNotification(std::string_view channelName, std::string_view notificationType,
                                        double average, double threshold) = 0;
};

} // namespace vantrel::apmalert
