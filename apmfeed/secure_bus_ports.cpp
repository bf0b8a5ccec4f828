/*
 * Joins the module's message ports to the secure bus: a source holds one subscription that its
 * constructor fills and receive() reads through the decrypting callback, while the publisher sends
 * plain messages over a client it does not own.
 */
#include "secure_bus_ports.h"

namespace vantrel::apmfeed {

platform::RedisClientOptions connectToRedis(std::string_view host, int port, std::string_view password,
                                            std::int64_t db) {
  platform::RedisClientOptions options;
  options.host = std::string(host);
  options.port = port;
  options.password = std::string(password);
  options.db = db;
  return options;
}

SecureBusSource::SecureBusSource(std::string_view channel, platform::RedisClient& client, bool alsoPlain) {
  safe_redis::Subscribe(channel, client, subscription_);
  // The plain name joins the same subscription, so one receive() loop serves both forms.
  if (alsoPlain) subscription_.addPlainChannel(channel, client);
}

Result<std::string> SecureBusSource::receive() {
  return safe_redis::Subscriber(safe_redis::Custom_decrypt, subscription_);
}

Result<void> UnsafePublisher::publish(std::string_view channel, std::string_view message) {
  return safe_redis::Publish_UnSafe(client_, channel, message);
}

} // namespace vantrel::apmfeed
