#pragma once
// The data module's bus ports over the secure bus: a subscription whose messages are deciphered
// when they arrive on an enciphered channel name, and the plain publisher.

#include <string_view>

#include "SafeRedis_Core/safe_redis.h"
#include "bus_ports.h"
#include "platform/redis_client.h"

namespace vantrel::apmfeed {

// Connection settings of the local bus as the module builds them (`connectToRedis`):
// host, port, password and database.
platform::RedisClientOptions connectToRedis(std::string_view host, int port, std::string_view password,
                                            std::int64_t db);

class SecureBusSource final : public MessageSource {
 public:
  // Subscribes to `channel` through the secure bus on `client`'s server. With `alsoPlain` the same
  // subscription also receives the channel's plain publications; while the bus runs plain the two
  // are one name, subscribed once. The connection is made by the first receive.
  SecureBusSource(std::string_view channel, platform::RedisClient& client, bool alsoPlain = false);

  Result<std::string> receive() override;
  // Ends a blocked receive; any thread.
  void close() { subscription_.close(); }

  const safe_redis::BusSubscription& subscription() const { return subscription_; }

 private:
  safe_redis::BusSubscription subscription_;
};

class UnsafePublisher final : public PlainPublisher {
 public:
  explicit UnsafePublisher(platform::RedisClient& client) : client_(client) {}
  Result<void> publish(std::string_view channel, std::string_view message) override;

 private:
  platform::RedisClient& client_;
};

} // namespace vantrel::apmfeed
