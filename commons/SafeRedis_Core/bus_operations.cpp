/*
 * Moves names, values and messages between callers and a Redis client, and decides on each call,
 * from the shared bus state, whether they travel plain or enciphered. With encryption on, an
 * operation fetches the key through activeKey() first, and a missing key stops it before it
 * reaches the client; Publish_UnSafe skips both checks. Receiving takes two steps: Subscribe
 * registers a name as plain or enciphered, and Subscriber later uses that mark to decide whether
 * to decipher a message.
 */
#include "SafeRedis_Core/bus_operations.h"

#include <algorithm>

#include "SafeRedis_Core/bus_state.h"

namespace vantrel::safe_redis {
namespace {

// The key while encryption is on; empty only when Intialization has not run (it refuses to
// derive an empty key), which is reported instead of sending anything.
Result<std::string_view> activeKey() {
  const std::string& key = busKey();
  if (key.empty()) return Error("secure bus: no bus key (Intialization has not run)");
  return std::string_view(key);
}

} // namespace

// The same cipher is applied to the name and the value, while Get looks names up under
// Custom_encrypt. A value set with a different routine would lie under a name that Get does not
// ask for. On a plain bus the cipher is ignored.
Result<void> Set(std::string_view key, std::string_view value, std::chrono::milliseconds expiry,
                 Cipher cipher, platform::RedisClient& client) {
  if (busState().cryptoOff) return client.set(key, value, expiry);
  auto secret = activeKey();
  if (!secret) return std::move(secret).error();
  return client.set(cipher(*secret, key), cipher(*secret, value), expiry);
}

Result<std::string> Get(std::string_view key, Cipher cipher, platform::RedisClient& client) {
  if (busState().cryptoOff) return client.get(key);
  auto secret = activeKey();
  if (!secret) return std::move(secret).error();
  auto reply = client.get(Custom_encrypt(*secret, key));
  if (!reply) return std::move(reply).error();
  return cipher(*secret, *reply);
}

std::vector<Result<std::string>> GetEach(std::span<const std::string_view> keys, Cipher cipher,
                                         platform::RedisClient& client) {
  std::vector<Result<std::string>> values;
  values.reserve(keys.size());
  const bool plain = busState().cryptoOff;
  // On a plain bus this is an empty key that counts as success, so the check in the loop fails
  // only when encryption is on and no key is set.
  const auto secret = plain ? Result<std::string_view>(std::string_view()) : activeKey();
  // 2500 keys go out as slices of 1000, 1000 and 500.
  for (std::size_t first = 0; first < keys.size(); first += kGetEachSlice) {
    const std::span<const std::string_view> slice =
        keys.subspan(first, std::min(kGetEachSlice, keys.size() - first));
    // Even without a key, each name gets its own error, so that values[i] still belongs to
    // keys[i].
    if (!secret) {
      for (std::size_t i = 0; i < slice.size(); ++i) values.emplace_back(secret.error());
      continue;
    }
    // Owns the enciphered names that the commands only point to, so it has to outlive the
    // pipelineEach call.
    std::vector<std::string> wireNames;
    if (!plain) {
      wireNames.reserve(slice.size());
      for (const std::string_view key : slice) wireNames.push_back(Custom_encrypt(*secret, key));
    }
    std::vector<std::vector<std::string_view>> commands;
    commands.reserve(slice.size());
    for (std::size_t i = 0; i < slice.size(); ++i) {
      commands.push_back({"GET", plain ? slice[i] : std::string_view(wireNames[i])});
    }
    auto replies = client.pipelineEach(commands);
    // A failed round trip is reported for each key of this slice, and the loop still tries the
    // next slice.
    if (!replies) {
      for (std::size_t i = 0; i < slice.size(); ++i) values.emplace_back(replies.error());
      continue;
    }
    for (Result<platform::RedisReply>& reply : *replies) {
      if (!reply) {
        values.emplace_back(std::move(reply).error());
      } else if (reply->type == platform::RedisReply::Type::Nil) {
        // An absent key arrives here as an ordinary Nil reply; it becomes an error so that callers
        // can treat it as they do with Get.
        values.emplace_back(Error(std::string(platform::kRedisNilMessage)));
      } else if (plain) {
        values.emplace_back(std::move(reply->str));
      } else {
        values.emplace_back(cipher(*secret, reply->str));
      }
    }
  }
  return values;
}

Result<void> Publish(std::string_view channel, std::string_view message, Cipher cipher,
                     platform::RedisClient& client) {
  if (busState().cryptoOff) return Publish_UnSafe(client, channel, message);
  auto secret = activeKey();
  if (!secret) return std::move(secret).error();
  auto sent = client.publish(cipher(*secret, channel), cipher(*secret, message));
  if (!sent) return std::move(sent).error();
  return success();
}

Result<void> Publish_UnSafe(platform::RedisClient& client, std::string_view channel,
                            std::string_view message) {
  auto sent = client.publish(channel, message);
  if (!sent) return std::move(sent).error();
  return success();
}

void Subscribe(std::string_view channel, platform::RedisClient& client, BusSubscription& subscription) {
  if (busState().cryptoOff) {
    subscription.addWireChannel(std::string(channel), false, client.options(), channel);
    return;
  }
  // Without a key there is no enciphered name to subscribe to; Subscriber then reports the
  // subscription as empty.
  auto secret = activeKey();
  if (!secret) return;
  subscription.addWireChannel(Custom_encrypt(*secret, channel), true, client.options(), channel);
}

Result<std::string> Subscriber(Cipher cipher, BusSubscription& subscription) {
  auto message = subscription.receive();
  if (!message) return std::move(message).error();
  // Decided for each message by the channel it came in on, because one subscription can hold the
  // same name both enciphered and plain.
  if (busState().cryptoOff || !subscription.isEnciphered(message->channel))
    return std::move(message->payload);
  auto secret = activeKey();
  if (!secret) return std::move(secret).error();
  return cipher(*secret, message->payload);
}

} // namespace vantrel::safe_redis
