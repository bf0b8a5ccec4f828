#pragma once
// The largest message a module takes from the bus, and how a larger one is reported. A bus
// subscription skips a larger message before its payload is copied, deciphered or parsed, writes
// one line naming the channel and the size, and goes on with the next message, so one outsized
// message costs neither memory nor the messages after it.
//
// The limit is process-wide: set once at start-up on the main thread, before any subscription
// receives, and only read afterwards. The launcher reads the same setting to size the private
// Redis server's buffers for subscribers.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::safe_redis {

struct IncomingMessageLimit {
  std::size_t maxBytes = 0;
  // Writes one finished line; empty: refused messages are not reported.
  std::function<void(std::string_view line)> report;
};

// The limit in force (kDefaultMaxMessageMb until set).
const IncomingMessageLimit& incomingMessageLimit();
// Start-up (and tests): not safe while subscriptions receive.
void setIncomingMessageLimit(IncomingMessageLimit limit);

// The limit in bytes from VANTREL_AM_MAX_MESSAGE_MB (whole MiB, at least 1); `warning` gets the
// reason when the variable is set to something else and the default is used instead.
std::size_t maxMessageBytesFromEnvironment(std::string* warning = nullptr);

// "Refused a message of <bytes> bytes on <channel>: larger than the limit of <limit> bytes
// (VANTREL_AM_MAX_MESSAGE_MB)".
std::string refusedMessageLine(std::string_view channel, std::size_t bytes, std::size_t limit);

} // namespace vantrel::safe_redis
