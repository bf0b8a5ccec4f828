#pragma once
// The operations of the secure bus over a shared Redis client. Unless "crypto" is "OPENBUS_482",
// key names, channel names, values and payloads travel enciphered under the bus key as raw bytes;
// with that value everything goes plain. Callers pass Custom_encrypt to Set, Publish and Get, and
// Custom_decrypt to Subscriber.
//
// Threads: after Intialization every operation may be called from any number of threads at once
// over one RedisClient; a BusSubscription belongs to the one thread that loops on Subscriber.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SafeRedis_Core/blowfish_framing.h"
#include "SafeRedis_Core/bus_subscription.h"
#include "platform/redis_client.h"
#include "util/error.h"

namespace vantrel::safe_redis {

// SET of cipher(key) to cipher(value), with `expiry` (0: none). Returns the client's error.
Result<void> Set(std::string_view key, std::string_view value, std::chrono::milliseconds expiry,
                 Cipher cipher, platform::RedisClient& client);

// GET of the enciphered key name (always Custom_encrypt); the reply passed through `cipher`. A
// missing key gives the client's "redis: nil" error.
Result<std::string> Get(std::string_view key, Cipher cipher, platform::RedisClient& client);

// Get of every key in `keys`, sent as one pipelined round trip (in slices of kGetEachSlice keys):
// one result per key, in order, each what Get would give. A lost connection fails the keys of its
// slice.
inline constexpr std::size_t kGetEachSlice = 1000;
std::vector<Result<std::string>> GetEach(std::span<const std::string_view> keys, Cipher cipher,
                                         platform::RedisClient& client);

// PUBLISH of cipher(message) on cipher(channel). Returns the client's error.
Result<void> Publish(std::string_view channel, std::string_view message, Cipher cipher,
                     platform::RedisClient& client);

// Plain PUBLISH whatever "crypto" says; only a plain channel of a subscription receives it.
Result<void> Publish_UnSafe(platform::RedisClient& client, std::string_view channel,
                            std::string_view message);

// Adds `channel` to `subscription` under its enciphered name (always Custom_encrypt), or plain
// when the bus runs plain. The connection is made by the first Subscriber call.
void Subscribe(std::string_view channel, platform::RedisClient& client, BusSubscription& subscription);

// Waits for the next message of `subscription`. A message that arrived on an enciphered name is
// passed through `cipher`; one on a plain name is returned as it came. A receive error comes back
// as the error (the next call reconnects).
Result<std::string> Subscriber(Cipher cipher, BusSubscription& subscription);

} // namespace vantrel::safe_redis
