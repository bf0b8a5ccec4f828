#pragma once
// The alert module's bus operations and its subscription to the AI engine's output over the
// secure bus and the module's one shared Redis client.

#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "SafeRedis_Core/bus_subscription.h"
#include "ai_intake.h"
#include "alert_bus.h"
#include "platform/redis_client.h"

namespace vantrel::apmalert {

// Safe from any number of threads (the client is thread-safe). `client` and `log` must outlive it.
class RedisAlertBus final : public AlertBus {
 public:
  RedisAlertBus(platform::RedisClient& client, logging::TaskLog& log) : client_(client), log_(log) {}

  void pub_unsafe(std::string_view channel, std::string_view message) override;
  void pub_safe(std::string_view channel, std::string_view message) override;
  Result<std::string> redis_get_key(std::string_view key) override;
  std::vector<Result<std::string>> redis_get_keys(std::span<const std::string_view> keys) override;
  void redis_set_key(std::string_view key, std::string_view value) override;

 private:
  void logPublish(std::string_view channel, const Result<void>& outcome);

  platform::RedisClient& client_;
  logging::TaskLog& log_;
};

// The subscription to one channel of the secure bus, deciphered. Belongs to one thread.
class BusMessageSubscription final : public MessageSubscription {
 public:
  BusMessageSubscription(platform::RedisClient& client, std::string channel)
      : client_(client), channel_(std::move(channel)) {}

  void subscribe() override;
  Result<std::string> next() override;
  // Ends a blocked next() from another thread (tests).
  void close() { subscription_.close(); }

 private:
  platform::RedisClient& client_;
  const std::string channel_;
  safe_redis::BusSubscription subscription_;
};

} // namespace vantrel::apmalert
