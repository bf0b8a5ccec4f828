/*
 * Connects the alert flow to the module's shared cells. Settings are copied out at the moment of
 * the call, so later changes to the cells need a new call, while ModuleFeedInfo reads its cells
 * afresh each time.
 */
#include "dispatch/module_dispatch.h"

#include "feedinfo/feed_info_cells.h"
#include "feedinfo/feed_info_client.h"
#include "module_state.h"

namespace vantrel::apmalert {

DispatchSettings moduleDispatchSettings(const std::string& smtpCaFile) {
  DispatchSettings settings;
  // The fallback is one empty level, which levelMatches accepts only for an empty severity.
  settings.alertLevels = ALERT_LEVELS.loadOr({""});
  settings.smtp = MAIN_CONFIG.loadOr().Osric_Code.Email_Notification_Exporter;
  settings.iconsBaseUrl = EMAIL_ICONS_BASE_URL.loadOr();
  settings.smtpOptions.caFile = smtpCaFile;
  return settings;
}

bool ModuleFeedInfo::apiCalled() {
  return feedinfo::API_CALLED.loadOr(false);
}

std::string ModuleFeedInfo::profileKey() {
  return feedinfo::PROFILE_KEY.loadOr();
}

void ModuleFeedInfo::storeProfileKey(std::string_view profileKey) {
  feedinfo::PROFILE_KEY.store(std::string(profileKey));
}

// The returned value is dropped; callers fetch the outcome through identity().
void ModuleFeedInfo::lookUpDevice(std::string_view environment, std::string_view serviceName,
                                  std::string_view profileKey) {
  (void)feedinfo::alert::getDeviceId(environment, serviceName, profileKey, client_);
}

DeviceIdentity ModuleFeedInfo::identity() {
  return DeviceIdentity{feedinfo::DEVICE_ID.loadOr(), feedinfo::METRICS_CHANNEL_DEFINITION_ID.loadOr()};
}

} // namespace vantrel::apmalert
