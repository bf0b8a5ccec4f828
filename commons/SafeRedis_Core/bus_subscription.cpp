/*
 * Gathers wire names first and opens one Redis connection for the whole set in receive(). Adding a
 * new name drops that connection, so the next receive builds another, while close() sets a flag
 * that prevents any further one.
 */
#include "SafeRedis_Core/bus_subscription.h"

#include <algorithm>

namespace vantrel::safe_redis {

void BusSubscription::addWireChannel(std::string wireName, bool enciphered,
                                     const platform::RedisClientOptions& redis) {
  if (wireChannels_.empty()) redis_ = redis;
  // Comes before the duplicate check so that a name first added as plain can still gain the mark.
  if (enciphered) enciphered_.insert(wireName);
  if (std::find(wireChannels_.begin(), wireChannels_.end(), wireName) != wireChannels_.end()) return;
  wireChannels_.push_back(std::move(wireName));
  MutexLock lock(mutex_);
  subscription_.reset(); // the next receive subscribes to the whole set
}

void BusSubscription::addPlainChannel(std::string_view channel, const platform::RedisClient& client) {
  addWireChannel(std::string(channel), false, client.options());
}

Result<platform::RedisMessage> BusSubscription::receive() {
  // This copy keeps the connection alive while the wait runs outside the lock; waiting under the
  // lock would shut close() out.
  std::shared_ptr<platform::RedisSubscription> subscription;
  {
    MutexLock lock(mutex_);
    if (closed_) return Error("secure bus: subscription closed");
    if (wireChannels_.empty()) return Error("secure bus: the subscription has no channel");
    if (!subscription_) subscription_ = std::make_shared<platform::RedisSubscription>(redis_, wireChannels_);
    subscription = subscription_;
  }
  return subscription->receive();
}

void BusSubscription::close() {
  MutexLock lock(mutex_);
  closed_ = true;
  if (subscription_) subscription_->close();
}

} // namespace vantrel::safe_redis
