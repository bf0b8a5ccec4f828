#pragma once
// A subscription of the secure bus: one Redis subscription connection over a set of wire channel
// names, each marked as enciphered (added by Subscribe) or plain (added by addPlainChannel), so
// that Subscriber deciphers exactly the messages that arrived on an enciphered name.
//
// Threads: a subscription belongs to the one thread that adds its channels and loops on
// Subscriber; close() may be called from any other thread to end a blocked receive. The Redis
// connection is made by the first receive, so every channel should be added before it; a channel
// added later makes the next receive connect again with the whole set (messages published in
// between are missed).
// Size: a message above the process-wide limit (message_limit.h) is skipped and reported with its
// channel's readable name; the subscription stays connected and receives the next one.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/redis_client.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::safe_redis {

class BusSubscription {
 public:
  BusSubscription() = default;
  BusSubscription(const BusSubscription&) = delete;
  BusSubscription& operator=(const BusSubscription&) = delete;

  // Adds `channel` as published plain (Publish_UnSafe), connecting with `client`'s settings. When
  // the bus runs plain and the name is already subscribed, nothing changes: one name, one
  // subscription.
  void addPlainChannel(std::string_view channel, const platform::RedisClient& client);

  // Adds a wire name; `enciphered` marks names whose payloads Subscriber deciphers, `channel` is
  // the name as the system knows it (for the lines that report a refused message). Used by
  // Subscribe. An enciphered mark wins when one wire name is added both ways.
  void addWireChannel(std::string wireName, bool enciphered, const platform::RedisClientOptions& redis,
                      std::string_view channel);

  // The next message (subscription confirmations skipped) or the receive error; after an error
  // the next call connects and subscribes again.
  Result<platform::RedisMessage> receive();
  bool isEnciphered(std::string_view wireName) const { return enciphered_.contains(wireName); }
  // The channel's name as the system knows it (the wire name itself when it was not added here).
  std::string_view readableName(std::string_view wireName) const;
  const std::vector<std::string>& wireChannels() const { return wireChannels_; }

  // Makes a blocked receive return an error and every later one fail at once. Any thread.
  void close();

 private:
  platform::RedisClientOptions redis_;
  std::vector<std::string> wireChannels_;
  std::set<std::string, std::less<>> enciphered_;
  std::map<std::string, std::string, std::less<>> readableNames_; // wire name -> channel

  Mutex mutex_; // orders the replacement of subscription_ against close()
  std::shared_ptr<platform::RedisSubscription> subscription_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

} // namespace vantrel::safe_redis
