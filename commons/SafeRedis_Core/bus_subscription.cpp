#include "SafeRedis_Core/bus_subscription.h"

#include <algorithm>

#include "SafeRedis_Core/message_limit.h"

namespace vantrel::safe_redis {

void BusSubscription::addWireChannel(std::string wireName, bool enciphered,
                                     const platform::RedisClientOptions& redis, std::string_view channel) {
  if (wireChannels_.empty()) redis_ = redis;
  if (enciphered) enciphered_.insert(wireName);
  readableNames_.try_emplace(wireName, channel);
  if (std::find(wireChannels_.begin(), wireChannels_.end(), wireName) != wireChannels_.end()) return;
  wireChannels_.push_back(std::move(wireName));
  MutexLock lock(mutex_);
  subscription_.reset(); // the next receive subscribes to the whole set
}

void BusSubscription::addPlainChannel(std::string_view channel, const platform::RedisClient& client) {
  addWireChannel(std::string(channel), false, client.options(), channel);
}

Result<platform::RedisMessage> BusSubscription::receive() {
  std::shared_ptr<platform::RedisSubscription> subscription;
  {
    MutexLock lock(mutex_);
    if (closed_) return Error("secure bus: subscription closed");
    if (wireChannels_.empty()) return Error("secure bus: the subscription has no channel");
    if (!subscription_) {
      // The limit is read when the connection is set up: it is fixed at start-up.
      const IncomingMessageLimit& limit = incomingMessageLimit();
      platform::PayloadLimit payloadLimit{limit.maxBytes, nullptr};
      if (limit.report) {
        payloadLimit.refused = [this, max = limit.maxBytes, report = limit.report](std::string_view wireName,
                                                                                   std::size_t bytes) {
          report(refusedMessageLine(readableName(wireName), bytes, max));
        };
      }
      subscription_ =
          std::make_shared<platform::RedisSubscription>(redis_, wireChannels_, std::move(payloadLimit));
    }
    subscription = subscription_;
  }
  return subscription->receive();
}

std::string_view BusSubscription::readableName(std::string_view wireName) const {
  const auto found = readableNames_.find(wireName);
  return found != readableNames_.end() ? std::string_view(found->second) : wireName;
}

void BusSubscription::close() {
  MutexLock lock(mutex_);
  closed_ = true;
  if (subscription_) subscription_->close();
}

} // namespace vantrel::safe_redis
