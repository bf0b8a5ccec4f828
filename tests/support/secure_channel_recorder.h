#pragma once
// Records every message of one secure-bus channel, deciphered as its subscribers read it, in
// arrival order. Header only, so that unit tests and whole-program tests can both use it.

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "SafeRedis_Core/bus_operations.h"
#include "platform/redis_client.h"
#include "support/wait_until.h"

namespace vantrel::testing {

class SecureChannelRecorder {
 public:
  // Subscribes through the secure bus as it is set up now, with `client`'s server and database,
  // and waits until the server counts the subscription; throws std::runtime_error if it does not.
  SecureChannelRecorder(std::string_view channel, platform::RedisClient& client) {
    safe_redis::Subscribe(channel, client, subscription_);
    reader_ = std::thread([this] {
      while (!closed_) {
        Result<std::string> message = safe_redis::Subscriber(safe_redis::Custom_decrypt, subscription_);
        if (!message) continue; // closed, or lost: the next receive subscribes again
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(*message));
      }
    });
    const std::string wire = subscription_.wireChannels().front();
    const bool subscribed = waitUntil([&] {
      auto reply = client.command({"PUBSUB", "NUMSUB", wire});
      return reply && reply->elements.size() == 2 && reply->elements[1].integer > 0;
    });
    if (!subscribed) {
      stop();
      throw std::runtime_error("no subscription to " + std::string(channel));
    }
  }
  ~SecureChannelRecorder() { stop(); }
  SecureChannelRecorder(const SecureChannelRecorder&) = delete;
  SecureChannelRecorder& operator=(const SecureChannelRecorder&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  void stop() {
    if (closed_.exchange(true)) return;
    subscription_.close();
    reader_.join();
  }

  safe_redis::BusSubscription subscription_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

} // namespace vantrel::testing
