#pragma once
// The alert flow as the running module sets it up: its settings from the module's cells and
// configuration, and the device identity from the feed-info cells.

#include <functional>
#include <string>
#include <string_view>

#include "dispatch/alert_flow.h"

namespace vantrel::apmalert {

// Extra certificates (PEM file) trusted for the SMTP server's TLS, beside the system's store.
inline constexpr std::string_view kSmtpCaFileVariable = "VANTREL_EMAIL_SMTP_CA_FILE";

// ALERT_LEVELS, the e-mail settings of MAIN_CONFIG and EMAIL_ICONS_BASE_URL; `smtpCaFile` is the
// value of VANTREL_EMAIL_SMTP_CA_FILE read at start-up.
DispatchSettings moduleDispatchSettings(const std::string& smtpCaFile);

// The device identity kept in the module's cells (PROFILE_KEY, DEVICE_ID,
// METRICS_CHANNEL_DEFINITION_ID, API_CALLED). `lookUp` asks the feed-info API and fills the cells
// on a complete answer; without one the identity stays as it is.
class ModuleFeedInfo final : public FeedInfo {
 public:
  using LookUp = std::function<void(std::string_view environment, std::string_view serviceName,
                                    std::string_view profileKey)>;
  explicit ModuleFeedInfo(LookUp lookUp = {}) : lookUp_(std::move(lookUp)) {}

  bool apiCalled() override;
  std::string profileKey() override;
  void storeProfileKey(std::string_view profileKey) override;
  void lookUpDevice(std::string_view environment, std::string_view serviceName,
                    std::string_view profileKey) override;
  DeviceIdentity identity() override;

 private:
  LookUp lookUp_;
};

} // namespace vantrel::apmalert
