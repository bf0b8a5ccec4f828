#pragma once
// Reads the messages of plain bus channels, as the exporter or another outside subscriber would,
// on a thread of its own, and hands each to a callback on that thread until it is destroyed. A
// lost connection is subscribed again by the next receive. Header only.
//
// The callback usually fills members of the reader's owner: declare the reader after them, so
// that it stops before they go.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/redis_client.h"

namespace vantrel::testing {

class ChannelReader {
 public:
  using Handler = std::function<void(platform::RedisMessage&&)>;

  ChannelReader(platform::RedisClientOptions redis, std::vector<std::string> channels, Handler onMessage)
      : subscription_(std::move(redis), std::move(channels)), onMessage_(std::move(onMessage)) {
    reader_ = std::thread([this] {
      for (;;) {
        auto message = subscription_.receive();
        if (!message) {
          if (closed_) return;
          continue;
        }
        onMessage_(std::move(*message));
      }
    });
  }
  ~ChannelReader() {
    closed_ = true;
    subscription_.close();
    reader_.join();
  }
  ChannelReader(const ChannelReader&) = delete;
  ChannelReader& operator=(const ChannelReader&) = delete;

 private:
  platform::RedisSubscription subscription_;
  const Handler onMessage_;
  std::atomic<bool> closed_{false};
  std::thread reader_;
};

} // namespace vantrel::testing
