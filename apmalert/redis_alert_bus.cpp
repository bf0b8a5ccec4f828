/*
 * Adapts the alert module's bus interfaces to the secure bus functions, handing the shared client
 * to each call. Both publish methods return nothing, so their outcome shows only in the log, while
 * reads give the Result back to the caller. On a subscription, subscribe() comes before next(), as
 * both work on the same subscription_ object.
 */
#include "redis_alert_bus.h"

#include <chrono>

#include "SafeRedis_Core/blowfish_framing.h"
#include "SafeRedis_Core/bus_operations.h"
#include "alert_constants.h"
#include "util/value_text.h"

namespace vantrel::apmalert {

void RedisAlertBus::logPublish(std::string_view channel, const Result<void>& outcome) {
  if (outcome) {
    log_.info(text::joinPieces(kPublishedLog, channel));
  } else {
    // A failed publish is written at info level too, with the error after the channel name.
    log_.info(text::joinPieces(kPublishFailedLog, channel, kPublishFailedSeparator, outcome.error()));
  }
}

void RedisAlertBus::pub_unsafe(std::string_view channel, std::string_view message) {
  logPublish(channel, safe_redis::Publish_UnSafe(client_, channel, message));
}

void RedisAlertBus::pub_safe(std::string_view channel, std::string_view message) {
  logPublish(channel, safe_redis::Publish(channel, message, safe_redis::Custom_encrypt, client_));
}

Result<std::string> RedisAlertBus::redis_get_key(std::string_view key) {
  return safe_redis::Get(key, safe_redis::Custom_decrypt, client_);
}

std::vector<Result<std::string>> RedisAlertBus::redis_get_keys(std::span<const std::string_view> keys) {
  return safe_redis::GetEach(keys, safe_redis::Custom_decrypt, client_);
}

void RedisAlertBus::redis_set_key(std::string_view key, std::string_view value) {
  (void)safe_redis::Set(key, value, std::chrono::milliseconds{0}, safe_redis::Custom_encrypt, client_);
}

void BusMessageSubscription::subscribe() {
  safe_redis::Subscribe(channel_, client_, subscription_);
}

Result<std::string> BusMessageSubscription::next() {
  return safe_redis::Subscriber(safe_redis::Custom_decrypt, subscription_);
}

} // namespace vantrel::apmalert
