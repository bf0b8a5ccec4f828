#include "alert_dispatch.h"

#include "alert_constants.h"
#include "dispatch/alert_flow.h"
#include "json/decode.h"

namespace vantrel::apmalert {

Result<structs::Metadata> AlertDispatcher::getMetadata() {
  auto value = bus_.redis_get_key(kMetadataKey);
  if (!value) return std::move(value).error();
  thread_local json::JsonParser parser;
  auto element = parser.parse(*value);
  if (!element) return std::move(element).error();
  if (!element->is_object()) return Error("metadata is not a JSON object");
  structs::Metadata metadata;
  // A member of the wrong type only leaves that member empty.
  (void)json::decodeElement(metadata, *element);
  return metadata;
}

Result<void> AlertDispatcher::SendNotification(std::string_view channelName,
                                               std::string_view notificationType, double average,
                                               double threshold) {
  if (channelName.empty()) return Error(std::string(kEmptyNotificationChannel));
  auto metadata = getMetadata();
  if (!metadata) {
    log_.warning(std::string(kMetadataReadError) + metadata.error().message());
    return std::move(metadata).error();
  }
  // The reason texts, the release request, the alert record and the e-mails.
  if (flow_) flow_->dispatch(channelName, notificationType, average, threshold, *metadata);
  return success();
}

} // namespace vantrel::apmalert
