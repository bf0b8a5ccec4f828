#include "dispatch/module_dispatch.h"

#include "module_state.h"

namespace vantrel::apmalert {

DispatchSettings moduleDispatchSettings(const std::string& smtpCaFile) {
  DispatchSettings settings;
  settings.alertLevels = ALERT_LEVELS.loadOr({""});
  settings.smtp = MAIN_CONFIG.loadOr().Osric_Code.Email_Notification_Exporter;
  settings.iconsBaseUrl = EMAIL_ICONS_BASE_URL.loadOr();
  settings.smtpOptions.caFile = smtpCaFile;
  return settings;
}

bool ModuleFeedInfo::apiCalled() {
  return API_CALLED.loadOr(false);
}

std::string ModuleFeedInfo::profileKey() {
  return PROFILE_KEY.loadOr();
}

void ModuleFeedInfo::storeProfileKey(std::string_view profileKey) {
  PROFILE_KEY.store(std::string(profileKey));
}

void ModuleFeedInfo::lookUpDevice(std::string_view environment, std::string_view serviceName,
                                  std::string_view profileKey) {
  if (lookUp_) lookUp_(environment, serviceName, profileKey);
}

DeviceIdentity ModuleFeedInfo::identity() {
  return DeviceIdentity{DEVICE_ID.loadOr(), METRICS_CHANNEL_DEFINITION_ID.loadOr()};
}

} // namespace vantrel::apmalert
