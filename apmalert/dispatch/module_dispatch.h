#pragma once
// The alert flow as the running module sets it up: its settings from the module's cells and
// configuration, and the device identity from the feed-info cells.

#include <string>
#include <string_view>

#include "dispatch/alert_flow.h"
#include "platform/redis_client.h"

namespace vantrel::apmalert {

// ALERT_LEVELS, the e-mail settings of MAIN_CONFIG and EMAIL_ICONS_BASE_URL; `smtpCaFile` is the
// value of VANTREL_EMAIL_SMTP_CA_FILE read at start-up.
DispatchSettings moduleDispatchSettings(const std::string& smtpCaFile);

// The device identity in the feed-info cells (PROFILE_KEY, DEVICE_ID,
// METRICS_CHANNEL_DEFINITION_ID, API_CALLED), which the feed-info client fills on a complete
// answer, storing the device id in the bus key "device_id" over `client`.
class ModuleFeedInfo final : public FeedInfo {
 public:
  // `client` must outlive this object.
  explicit ModuleFeedInfo(platform::RedisClient& client) : client_(client) {}

  bool apiCalled() override;
  std::string profileKey() override;
  void storeProfileKey(std::string_view profileKey) override;
  void lookUpDevice(std::string_view environment, std::string_view serviceName,
                    std::string_view profileKey) override;
  DeviceIdentity identity() override;

 private:
  platform::RedisClient& client_;
};

} // namespace vantrel::apmalert
